// libizip_zip.so: creates and updates zip archives over libzip, behind the Zip entry points that
// the client loads at run time (ZpInit, ZpSetOptions, ZpArchive).
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "izip_api.h"
#include "izip_common.h"
#include "izip_system.h"

// The version resource; the tests build variants with other texts, or without it.
#ifndef IZIP_ZIP_FILE_VERSION
#define IZIP_ZIP_FILE_VERSION IZIP_ZIP_FILE_VERSION_TEXT
#endif
#ifndef IZIP_COMPANY_NAME
#define IZIP_COMPANY_NAME IZIP_COMPANY_NAME_TEXT
#endif

namespace {

// Deflate level used when the options ask for the library's default.
constexpr int kDefaultDeflateLevel = 6;

// The library's settings: one caller at a time, as with the original library.
struct ZipLibraryState {
  IzZipCallbacks callbacks{};
  bool initialised = false;
  IzZipOptions options{};
  std::string root_folder;  // copy of options.root_folder
};

ZipLibraryState& State() {
  static ZipLibraryState state;
  return state;
}

// A file (or folder) chosen for the archive.
struct Candidate {
  std::string path;         // as opened
  std::string stored_name;  // its name in the archive
  bool folder = false;
  std::uint64_t size = 0;
  izip::FileIdentity identity;
};

std::string JoinRoot(const std::string& root, const std::string& name) {
  if (izip::IsAbsolutePath(name)) return name;
  if (!root.empty() && izip::IsPathSeparator(root.back())) return root + name;
  return root + "/" + name;
}

// The name stored for a path given relative to the root (or absolute): its components without
// "." and ".." (an archive never holds a name that climbs out of its extraction folder), or only
// its last component when folders are dropped.
std::string StoredName(const std::string& relative, bool junk_directories) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && !izip::IsPathSeparator(relative[end])) ++end;
    const std::string part = relative.substr(start, end - start);
    // A drive letter leads an absolute path on Windows: it is no folder of the archive.
    const bool drive =
        start == 0 && part.size() == 2 && part[1] == ':' && izip::IsAbsolutePath(relative);
    if (!part.empty() && part != "." && part != ".." && !drive) parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::string();
  if (junk_directories) return parts.back();
  std::string name = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) name += "/" + parts[i];
  return name;
}

// The paths a typed name stands for: the name itself when it exists, else the matches of the
// pattern it holds. A last component "*.*" means every file, as on the original platform.
std::vector<std::pair<std::string, std::string>> Expand(const std::string& root,
                                                        const std::string& name, IzPrintFn print) {
  std::vector<std::pair<std::string, std::string>> found;  // (path, name relative to root)
  const std::string path = JoinRoot(root, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    found.emplace_back(path, name);
    return found;
  }
  if (!izip::HasWildcard(name)) {
    izip::Say(print, "zip warning: name not matched: %s\n", name.c_str());
    return found;
  }
  std::string pattern = name;
  std::size_t last = pattern.size();
  while (last > 0 && !izip::IsPathSeparator(pattern[last - 1])) --last;
  if (pattern.compare(last, std::string::npos, "*.*") == 0) pattern.resize(last + 1);
  const bool absolute = izip::IsAbsolutePath(pattern);
  const std::string prefix = absolute ? std::string() : JoinRoot(root, "");
  for (const std::string& match : izip::ExpandWildcard(prefix, pattern)) {
    found.emplace_back(match, absolute ? match : match.substr(prefix.size()));
  }
  if (found.empty()) izip::Say(print, "zip warning: name not matched: %s\n", name.c_str());
  return found;
}

int MapCloseError(int code) {
  switch (code) {
    case ZIP_ER_READ:
      return IZ_ZIP_READ_ERROR;
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
      return IZ_ZIP_OPEN_ERROR;
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
      return IZ_ZIP_TEMP_FILE_ERROR;
    case ZIP_ER_MEMORY:
      return IZ_ZIP_NO_MEMORY;
    default:
      return IZ_ZIP_WRITE_ERROR;
  }
}

int MapOpenError(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
      return IZ_ZIP_FORMAT_ERROR;
    case ZIP_ER_MEMORY:
      return IZ_ZIP_NO_MEMORY;
    default:
      return IZ_ZIP_CREATE_ERROR;
  }
}

// What a name's match adds to the archive: nothing for the archive itself, the root, a folder
// left out, a file that cannot be read (*open_error set) or anything but a file or folder.
std::optional<Candidate> MakeCandidate(const std::string& path, const std::string& relative,
                                       const izip::FileIdentity* archive_identity,
                                       const IzZipOptions& options, IzPrintFn print,
                                       bool* open_error) {
  const bool junk = options.junk_directories != 0;
  struct stat st {};
  izip::FileIdentity identity;
  if (::stat(path.c_str(), &st) != 0 || !izip::IdentifyFile(path.c_str(), &identity)) {
    return std::nullopt;
  }
  if (archive_identity != nullptr && identity == *archive_identity) return std::nullopt;
  Candidate c;
  c.path = path;
  c.stored_name = StoredName(relative, junk);
  if (c.stored_name.empty()) return std::nullopt;  // the root itself
  c.identity = identity;
  if (S_ISDIR(st.st_mode)) {
    if (options.no_directory_entries != 0 || junk) return std::nullopt;
    c.folder = true;
    c.stored_name += '/';
  } else if (S_ISREG(st.st_mode)) {
    if (!izip::CanOpenForReading(path.c_str())) {
      izip::Say(print, "zip warning: could not open for reading: %s\n", path.c_str());
      *open_error = true;
      return std::nullopt;
    }
    c.size = static_cast<std::uint64_t>(st.st_size);
  } else {
    izip::Say(print, "zip warning: not a regular file, skipped: %s\n", path.c_str());
    return std::nullopt;
  }
  return c;
}

// The files the command's names choose, each once (the archive itself never). Returns IZ_ZIP_OK,
// or IZ_ZIP_BAD_PARAMETERS when two files would take one stored name.
int ChooseCandidates(const IzArchiveCommand& command, const std::string& root,
                     const izip::FileIdentity* archive_identity, const IzZipOptions& options,
                     IzPrintFn print, std::vector<Candidate>* chosen, bool* open_error) {
  for (int i = 0; i < command.name_count; ++i) {
    if (command.names[i] == nullptr || command.names[i][0] == '\0') continue;
    for (const auto& [path, relative] : Expand(root, command.names[i], print)) {
      std::optional<Candidate> c =
          MakeCandidate(path, relative, archive_identity, options, print, open_error);
      if (!c) continue;
      bool duplicate = false;
      for (const Candidate& other : *chosen) {
        if (other.identity == c->identity) {
          duplicate = true;  // the same file named twice
          break;
        }
        if (other.stored_name == c->stored_name) {
          izip::Say(print, "zip error: cannot repeat names in zip file: %s\n",
                    c->stored_name.c_str());
          return IZ_ZIP_BAD_PARAMETERS;
        }
      }
      if (!duplicate) chosen->push_back(std::move(*c));
    }
  }
  return IZ_ZIP_OK;
}

// Adds the chosen files to the archive (created, or updated when it exists and is not empty)
// and closes it. Returns IZ_ZIP_OK or the error that left the archive as it was.
int WriteArchive(const char* archive_path, bool empty_file, const IzZipOptions& options,
                 const std::vector<Candidate>& chosen, IzPrintFn print) {
  const int open_flags = ZIP_CREATE | (empty_file ? ZIP_TRUNCATE : 0);
  int error = 0;
  zip_t* archive = zip_open(archive_path, open_flags, &error);
  if (archive == nullptr) {
    izip::Say(print, "zip error: cannot open or create %s\n", archive_path);
    return MapOpenError(error);
  }
  const bool store = options.level == '0';
  const int level =
      (options.level >= '1' && options.level <= '9') ? options.level - '0' : kDefaultDeflateLevel;
  for (const Candidate& c : chosen) {
    zip_int64_t index = -1;
    if (c.folder) {
      index = zip_dir_add(archive, c.stored_name.c_str(), ZIP_FL_ENC_GUESS);
      if (index < 0 && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_EXISTS) continue;
    } else {
      zip_source_t* source = zip_source_file(archive, c.path.c_str(), 0, -1);
      if (source != nullptr) {
        index = zip_file_add(archive, c.stored_name.c_str(), source,
                             ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        if (index < 0) zip_source_free(source);
      }
      if (index >= 0 &&
          zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                   store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                   store ? 0 : static_cast<zip_uint32_t>(level)) != 0) {
        index = -1;
      }
    }
    if (index < 0) {
      const int code = zip_error_code_zip(zip_get_error(archive));
      izip::Say(print, "zip error: cannot add %s: %s\n", c.path.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return code == ZIP_ER_MEMORY ? IZ_ZIP_NO_MEMORY : IZ_ZIP_OPEN_ERROR;
    }
  }
  if (zip_close(archive) != 0) {
    const int code = zip_error_code_zip(zip_get_error(archive));
    izip::Say(print, "zip error: %s: %s\n", archive_path, zip_strerror(archive));
    zip_discard(archive);
    return MapCloseError(code);
  }
  return IZ_ZIP_OK;
}

// Once the archive is complete: each added file reported, then removed when asked.
void FinishAdded(const ZipLibraryState& state, const std::vector<Candidate>& chosen) {
  const IzPrintFn print = state.callbacks.print;
  for (const Candidate& c : chosen) {
    if (c.folder) continue;
    if (state.options.quiet == 0) izip::Say(print, "  adding: %s\n", c.stored_name.c_str());
    if (state.callbacks.service != nullptr) {
      (void)state.callbacks.service(c.stored_name.c_str(), c.size);
    }
  }
  if (state.options.remove_added_files != 0) {
    for (const Candidate& c : chosen) {
      if (!c.folder && ::unlink(c.path.c_str()) != 0) {
        izip::Say(print, "zip warning: could not remove %s\n", c.path.c_str());
      }
    }
  }
}

}  // namespace

extern "C" {

#ifndef IZIP_WITHOUT_VERSION_INFO
IZIP_EXPORT const IzVersionInfo* IzGetVersionInfo(void) {
  static const IzVersionInfo info{IZIP_ZIP_FILE_VERSION, IZIP_COMPANY_NAME};
  return &info;
}
#endif

IZIP_EXPORT int ZpInit(const IzZipCallbacks* callbacks) {
  if (callbacks == nullptr) return 0;
  State().callbacks = *callbacks;
  State().initialised = true;
  return 1;
}

IZIP_EXPORT int ZpSetOptions(const IzZipOptions* options) {
  if (options == nullptr) return 0;
  ZipLibraryState& state = State();
  state.options = *options;
  state.root_folder = options->root_folder != nullptr ? options->root_folder : "";
  state.options.root_folder = nullptr;  // the caller's text need not outlive this call
  return 1;
}

IZIP_EXPORT int ZpArchive(const IzArchiveCommand* command) {
  ZipLibraryState& state = State();
  if (!state.initialised || command == nullptr || command->archive == nullptr ||
      command->archive[0] == '\0' || (command->name_count > 0 && command->names == nullptr)) {
    return IZ_ZIP_BAD_PARAMETERS;
  }
  const IzPrintFn print = state.callbacks.print;
  const std::string root = state.root_folder.empty() ? "." : state.root_folder;

  // The archive itself is never added to itself when a pattern matches it.
  struct stat archive_stat {};
  const bool archive_exists = ::stat(command->archive, &archive_stat) == 0;
  izip::FileIdentity archive_identity;
  const bool archive_known =
      archive_exists && izip::IdentifyFile(command->archive, &archive_identity);
  std::vector<Candidate> chosen;
  bool open_error = false;
  const int choice = ChooseCandidates(*command, root, archive_known ? &archive_identity : nullptr,
                                      state.options, print, &chosen, &open_error);
  if (choice != IZ_ZIP_OK) return choice;
  if (chosen.empty()) {
    izip::Say(print, "zip error: Nothing to do! (%s)\n", command->archive);
    return open_error ? IZ_ZIP_OPEN_ERROR : IZ_ZIP_NOTHING_TO_DO;
  }
  // An existing archive is updated; an empty file holds nothing to keep and becomes a new one.
  const bool empty_file = archive_exists && archive_stat.st_size == 0;
  const int written = WriteArchive(command->archive, empty_file, state.options, chosen, print);
  if (written != IZ_ZIP_OK) return written;
  FinishAdded(state, chosen);
  return open_error ? IZ_ZIP_OPEN_ERROR : IZ_ZIP_OK;
}

}  // extern "C"
