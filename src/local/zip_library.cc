// Loading and calling the zip and unzip libraries.
#include "local/zip_library.h"

#include <cstring>

#include "local/zip_callbacks.h"
#include "platform/path_rules.h"
#include "platform/text_case.h"

namespace vxfer {

CMyZipLib::CMyZipLib(std::string library_folder, std::string current_folder)
    : library_folder_(std::move(library_folder)), current_folder_(std::move(current_folder)) {}

CMyZipLib::~CMyZipLib() = default;  // the library members release themselves

// Looks for the file through library_folder_, then compares its version record when it exports
// one. Returns 0 with the library open, or kZipLoadNotFound.
int CMyZipLib::LoadChecked(platform::DynamicLibrary& library, const char* file_name,
                           const char* version) {
  if (!library.OpenBesideOrOnPath(library_folder_, file_name)) return kZipLoadNotFound;
  // A library that carries a version resource must name the expected version and company;
  // one without it is accepted.
  const auto get_version =
      reinterpret_cast<IzGetVersionInfoFn>(library.Symbol(IZIP_VERSION_SYMBOL));
  if (get_version != nullptr) {
    const IzVersionInfo* info = get_version();
    if (info == nullptr || !platform::SameTextIgnoringCase(info->file_version, version) ||
        !platform::SameTextIgnoringCase(info->company_name, IZIP_COMPANY_NAME_TEXT)) {
      // A rejected library is closed, so the caller sees the same state and code as for one that
      // was not found.
      library.Close();
      return kZipLoadNotFound;
    }
  }
  return 0;
}

int CMyZipLib::LoadZip() {
  if (zip_loaded_) return 0;
  // The record is filled before zp_init_ receives its address, and it is a member so that the
  // address stays valid as long as this object.
  zip_callbacks_ = IzZipCallbacks{&ZipPrintCallback, &ZipCommentCallback, &ZipPasswordCallback,
                                  &ZipServiceCallback};
  if (const int error =
          LoadChecked(zip_library_, IZIP_ZIP_LIBRARY_NAME, IZIP_ZIP_FILE_VERSION_TEXT);
      error != 0) {
    return load_error_ = error;
  }
  zp_archive_ = reinterpret_cast<ZpArchiveFn>(zip_library_.Symbol(IZIP_ZP_ARCHIVE_SYMBOL));
  zp_set_options_ =
      reinterpret_cast<ZpSetOptionsFn>(zip_library_.Symbol(IZIP_ZP_SET_OPTIONS_SYMBOL));
  zp_init_ = reinterpret_cast<ZpInitFn>(zip_library_.Symbol(IZIP_ZP_INIT_SYMBOL));
  // A library without its entry points stays loaded until this object goes away.
  if (zp_archive_ == nullptr || zp_set_options_ == nullptr || zp_init_ == nullptr) {
    return load_error_ = kZipLoadNoEntryPoint;
  }
  // Zero from the initialization means refusal. The entry points are cleared along with the close
  // because they would point into an unloaded library.
  if (zp_init_(&zip_callbacks_) == 0) {
    zip_library_.Close();
    zp_archive_ = nullptr;
    zp_set_options_ = nullptr;
    zp_init_ = nullptr;
    return load_error_ = kZipLoadInitRefused;
  }
  zip_loaded_ = true;
  return 0;
}

int CMyZipLib::LoadUnzip() {
  if (unzip_loaded_) return 0;
  // Unlike the zip callbacks, these are not handed over at load time: Unzip passes the record with
  // each call.
  unzip_callbacks_ = IzUnzipCallbacks{};
  unzip_callbacks_.print = &ZipPrintCallback;
  unzip_callbacks_.sound = nullptr;
  unzip_callbacks_.replace = &ZipReplaceCallback;
  unzip_callbacks_.password = &ZipPasswordCallback;
  unzip_callbacks_.app_message = &ZipAppMessageCallback;
  unzip_callbacks_.service = &ZipServiceCallback;
  if (const int error =
          LoadChecked(unzip_library_, IZIP_UNZ_LIBRARY_NAME, IZIP_UNZ_FILE_VERSION_TEXT);
      error != 0) {
    return load_error_ = error;
  }
  wiz_single_entry_unzip_ =
      reinterpret_cast<WizSingleEntryUnzipFn>(unzip_library_.Symbol(IZIP_WIZ_UNZIP_SYMBOL));
  if (wiz_single_entry_unzip_ == nullptr) return load_error_ = kZipLoadNoEntryPoint;
  unzip_loaded_ = true;
  return 0;
}

// An empty folder means the run's current folder; other text is resolved against it.
std::string CMyZipLib::ResolveFolder(const std::string& folder) const {
  if (folder.empty()) return current_folder_;
  return platform::ResolveTypedPath(folder, current_folder_);
}

// Checks and splits the list, settles the root folder, hands over the options and then makes the
// archive call. A refusal returns before the library is called.
int CMyZipLib::Zip(const char* archive, const char* folder, const char* files, int flags) {
  if (!zip_loaded_) return kZipArgumentsRefused;
  const std::string list = files != nullptr ? files : "*.*";
  if (archive == nullptr || archive[0] == '\0' ||
      list.size() < static_cast<std::size_t>(kZipMinListLength) ||
      list.size() > static_cast<std::size_t>(kZipMaxListLength)) {
    return kZipArgumentsRefused;
  }
  names_.clear();
  std::size_t start = 0;
  // For "a.txt;b.txt" the first pass takes "a.txt" and moves start to 6, and the second finds no
  // separator and takes the rest. A trailing or doubled ';' yields an empty name, which refuses
  // the whole list.
  while (true) {
    const std::size_t end = list.find(';', start);
    names_.push_back(list.substr(start, end == std::string::npos ? end : end - start));
    if (names_.size() > static_cast<std::size_t>(kZipMaxNames) ||
        names_.back().size() < static_cast<std::size_t>(kZipMinNameLength)) {
      return kZipArgumentsRefused;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string root = folder != nullptr ? folder : "";
  if (folder == nullptr) {
    // The first name's folder, when it has one, is the root for every name.
    const std::size_t slash = names_[0].rfind(platform::PathSeparator());
    // With '/' as the separator, "docs/a.txt;b.txt" gives the root "docs" and the names "a.txt"
    // and "b.txt"; folders in later names stay in place. A separator at position 0 is not split
    // off, so the root stays empty and becomes the current folder.
    if (slash != std::string::npos && slash > 0) {
      root = names_[0].substr(0, slash);
      names_[0].erase(0, slash + 1);
    }
  }
  // The limit applies to the folder as given, before it is resolved to a longer path.
  if (root.size() > static_cast<std::size_t>(kZipMaxFolderLength)) return kZipArgumentsRefused;
  root_folder_ = ResolveFolder(root);

  zip_options_ = IzZipOptions{};
  // The options hold only a pointer, so the text lives in a member and must not change until the
  // archive call returns.
  zip_options_.root_folder = root_folder_.c_str();
  zip_options_.no_directory_entries = 1;
  zip_options_.quiet = 1;
  zip_options_.junk_directories = 1;
  zip_options_.remove_added_files = (flags & kZipFlagRemove) != 0 ? 1 : 0;
  // Store wins when both flags are set: 4 + 8 gives '0'. The levels are characters, while no flag
  // leaves a numeric zero, which differs from '0'.
  zip_options_.level = (flags & kZipFlagStore) != 0 ? '0' : (flags & kZipFlagBest) != 0 ? '9' : 0;
  (void)zp_set_options_(&zip_options_);

  name_pointers_.clear();
  // Pointers are collected only once names_ is final, since adding a name or cutting the folder
  // off the first one could move the text they point at.
  for (const std::string& name : names_) name_pointers_.push_back(name.c_str());
  archive_command_ = IzArchiveCommand{};
  archive_command_.name_count = static_cast<std::int32_t>(name_pointers_.size());
  // The caller's own text is passed on, so it must stay valid until the call returns.
  archive_command_.archive = archive;
  archive_command_.names = name_pointers_.data();
  return zp_archive_(&archive_command_);
}

// Takes `files` as a single pattern: unlike Zip, it neither splits at ';' nor checks lengths.
int CMyZipLib::Unzip(const char* archive, const char* folder, const char* files, int flags) {
  if (!unzip_loaded_) return kZipArgumentsRefused;
  if (archive == nullptr || archive[0] == '\0') return kZipArgumentsRefused;
  root_folder_ = ResolveFolder(folder != nullptr ? folder : "");
  const char* include[1] = {files != nullptr ? files : "*.*"};
  unzip_command_ = IzUnzipCommand{};
  unzip_command_.quiet = 2;
  unzip_command_.list_only = (flags & kZipFlagList) != 0 ? 1 : 0;
  unzip_command_.overwrite_all = 1;
  unzip_command_.archive = archive;
  unzip_command_.extraction_folder = root_folder_.c_str();
  // The 1 is the number of patterns in `include`; that array is local and lasts just for this
  // call.
  return wiz_single_entry_unzip_(1, include, 0, nullptr, &unzip_command_, &unzip_callbacks_);
}

}  // namespace vxfer
