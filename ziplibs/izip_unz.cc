// libizip_unz.so: extracts and lists zip archives over libzip, behind the UnZip entry point that
// the client loads at run time (Wiz_SingleEntryUnzip).
#include <time.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "izip_api.h"
#include "izip_common.h"
#include "unz_extract.h"

// The version resource; the tests build variants with other texts, or without it.
#ifndef IZIP_UNZ_FILE_VERSION
#define IZIP_UNZ_FILE_VERSION IZIP_UNZ_FILE_VERSION_TEXT
#endif
#ifndef IZIP_COMPANY_NAME
#define IZIP_COMPANY_NAME IZIP_COMPANY_NAME_TEXT
#endif

namespace {

// One megabyte. Extract allocates it once and lends it to each ExtractFile call, so memory for
// copying does not grow with the size or number of entries.
constexpr std::size_t kCopyBufferSize = 1 << 20;

// One chosen entry, filled by Wiz_SingleEntryUnzip and read by List and Extract. The index is a
// position in the open archive, so it means nothing once that archive is discarded.
struct Selected {
  zip_uint64_t index = 0;
  std::string name;  // as stored
  zip_stat_t stat{};
};

int MapOpenError(int code) {
  switch (code) {
    case ZIP_ER_INCONS:
      return IZ_UNZ_SEVERE_ERROR;
    case ZIP_ER_MEMORY:
      return IZ_UNZ_NO_MEMORY;
    default:
      return IZ_UNZ_ARCHIVE_NOT_FOUND;  // missing, unreadable, not a zip file
  }
}

// A missing or empty pattern list selects everything, while a list that matches nothing selects
// nothing.
bool Included(const char* name, int count, const char* const* patterns) {
  if (count <= 0 || patterns == nullptr) return true;
  for (int i = 0; i < count; ++i) {
    if (patterns[i] != nullptr && izip::MatchesPattern(patterns[i], name)) return true;
  }
  return false;
}

// The default is the reverse of Included: without patterns nothing is left out. The caller tests
// this after Included, so an entry matched by both lists is dropped.
bool Excluded(const char* name, int count, const char* const* patterns) {
  if (patterns == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    if (patterns[i] != nullptr && izip::MatchesPattern(patterns[i], name)) return true;
  }
  return false;
}

// The totals in the callbacks structure are 32 bits wide. A sum of 5368709120 bytes is reported as
// 4294967295, where a plain cast would wrap to 1073741824.
std::uint32_t Saturate(std::uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// Space saved in thousandths: 1000 bytes packed into 250 give 750. The guard prevents a division
// by zero, and keeps the unsigned subtraction from wrapping when packing made the data larger.
std::uint32_t RatioPermille(std::uint64_t size, std::uint64_t compressed) {
  if (size == 0 || compressed >= size) return 0;
  return static_cast<std::uint32_t>((size - compressed) * 1000 / size);
}

// Hands the entries one by one to app_message, then writes the totals into the callbacks
// structure. An abort returns before that, so the caller's total fields are then left untouched.
int List(zip_t* archive, const std::vector<Selected>& entries, IzUnzipCallbacks* callbacks) {
  std::uint64_t total = 0;
  std::uint64_t total_compressed = 0;
  for (const Selected& s : entries) {
    IzListedEntry e{};
    e.uncompressed_size = s.stat.size;
    e.compressed_size = s.stat.comp_size;
    e.ratio_permille = RatioPermille(s.stat.size, s.stat.comp_size);
    struct tm local {};
    const time_t mtime = s.stat.mtime;
    // Without a usable time the date fields keep the zeros from the initialiser. Otherwise tm
    // counts months from 0 and years from 1900, so 2 and 124 become month 3 of 2024.
    if ((s.stat.valid & ZIP_STAT_MTIME) != 0 && ::localtime_r(&mtime, &local) != nullptr) {
      e.month = static_cast<std::uint32_t>(local.tm_mon + 1);
      e.day = static_cast<std::uint32_t>(local.tm_mday);
      e.year = static_cast<std::uint32_t>(local.tm_year + 1900);
      e.hour = static_cast<std::uint32_t>(local.tm_hour);
      e.minute = static_cast<std::uint32_t>(local.tm_min);
    }
    e.crc = s.stat.crc;
    e.encrypted = s.stat.encryption_method != ZIP_EM_NONE ? 1 : 0;
    // Room for the longest text: "Unk:" and the five digits of a 16-bit method number, with the
    // terminator, need 10 bytes.
    char method[16];
    if (s.stat.comp_method == ZIP_CM_STORE) {
      std::snprintf(method, sizeof method, "Stored");
    } else if (s.stat.comp_method == ZIP_CM_DEFLATE) {
      std::snprintf(method, sizeof method, "Defl:N");
    } else {
      std::snprintf(method, sizeof method, "Unk:%03u", static_cast<unsigned>(s.stat.comp_method));
    }
    // Both pointers are borrowed: the method text lives for one turn of the loop and the name as
    // long as the entry list. A callback that wants to keep them must copy the text.
    e.method = method;
    e.name = s.name.c_str();
    total += s.stat.size;
    total_compressed += s.stat.comp_size;
    if (callbacks != nullptr && callbacks->app_message != nullptr &&
        callbacks->app_message(&e) != 0) {
      return IZ_UNZ_USER_ABORT;
    }
  }
  if (callbacks != nullptr) {
    callbacks->total_size = Saturate(total);
    callbacks->total_compressed = Saturate(total_compressed);
    callbacks->ratio_permille = RatioPermille(total, total_compressed);
    callbacks->entry_count = Saturate(entries.size());
    // Only the length is wanted, so the returned text is ignored. The raw flag asks for the stored
    // bytes without conversion, and a negative length is reported as 0.
    int comment_length = 0;
    (void)zip_get_archive_comment(archive, &comment_length, ZIP_FL_ENC_RAW);
    callbacks->comment_length = comment_length > 0 ? static_cast<std::uint32_t>(comment_length) : 0;
  }
  return IZ_UNZ_OK;
}

// Works in two passes, names first and data second. A failure that is not fatal is remembered
// while the remaining entries are still extracted.
int Extract(zip_t* archive, const std::vector<Selected>& entries, const IzUnzipCommand& command,
            const IzUnzipCallbacks* callbacks) {
  IzPrintFn print = callbacks != nullptr ? callbacks->print : nullptr;
  // Nothing is written unless every entry stays inside the extraction folder.
  for (const Selected& s : entries) {
    // Only the chosen entries are judged, so an unsafe name that the patterns left out does not
    // refuse the archive.
    if (izip::IsUnsafeEntryName(s.name)) {
      izip::Say(print, "error: unsafe entry name, archive refused: %s\n", s.name.c_str());
      return IZ_UNZ_SEVERE_ERROR;
    }
  }
  izip::ExtractionFolder folder;
  const char* target = command.extraction_folder != nullptr ? command.extraction_folder : "";
  if (folder.Open(target) != 0) {
    izip::Say(print, "error: cannot open the folder %s\n", target);
    return IZ_UNZ_BAD_PARAMETERS;
  }
  std::vector<char> buffer(kCopyBufferSize);
  int result = IZ_UNZ_OK;
  for (const Selected& s : entries) {
    bool is_folder = false;
    const std::vector<std::string> parts = izip::SplitEntryName(s.name, &is_folder);
    if (parts.empty()) continue;
    // Checked above already; kept here so that no later change can write through "..".
    for (const std::string& part : parts) {
      if (part == "..") return IZ_UNZ_SEVERE_ERROR;
    }
    // A file's last part is its own name: a, b, c.txt gives 2, so the file lands in a/b. A folder
    // entry counts all its parts. The subtraction cannot wrap because empty lists were skipped.
    const std::size_t folder_count = is_folder ? parts.size() : parts.size() - 1;
    izip::Folder subfolder;
    if (folder.OpenSubfolder(parts, folder_count, &subfolder) != 0) {
      izip::Say(print, "error: cannot make the folder of %s\n", s.name.c_str());
      return IZ_UNZ_SEVERE_ERROR;
    }
    // A folder entry is finished once OpenSubfolder has created it; it has no data and is not
    // reported to the service callback.
    if (is_folder) continue;
    if (command.quiet == 0) izip::Say(print, "  inflating: %s\n", s.name.c_str());
    const izip::ExtractOutcome outcome =
        izip::ExtractFile(archive, s.index, s.stat, subfolder, parts.back(), s.name.c_str(),
                          command.overwrite_all != 0, callbacks, buffer);
    // A later success does not clear an earlier failure, so one skipped entry still shows in the
    // final result. If several fail, the last code is returned.
    if (outcome.result != IZ_UNZ_OK) result = outcome.result;
    if (outcome.fatal) return outcome.result;
    // An existing file that was kept has an OK result but is not written, so it is not reported.
    // Files extracted before an abort stay on disk.
    if (outcome.written && callbacks != nullptr && callbacks->service != nullptr &&
        callbacks->service(s.name.c_str(), s.stat.size) != 0) {
      return IZ_UNZ_USER_ABORT;
    }
  }
  return result;
}

}  // namespace

extern "C" {

#ifndef IZIP_WITHOUT_VERSION_INFO
// The structure is static: the pointer stays valid while the library is loaded and must not be
// freed.
IZIP_EXPORT const IzVersionInfo* IzGetVersionInfo(void) {
  static const IzVersionInfo info{IZIP_UNZ_FILE_VERSION, IZIP_COMPANY_NAME};
  return &info;
}
#endif

// Opens the archive read-only, builds the list of chosen entries, then lists or extracts them.
// After a successful open, each return must be preceded by zip_discard.
IZIP_EXPORT int Wiz_SingleEntryUnzip(int include_count, const char* const* include,
                                     int exclude_count, const char* const* exclude,
                                     const IzUnzipCommand* command, IzUnzipCallbacks* callbacks) {
  if (command == nullptr || command->archive == nullptr || command->archive[0] == '\0') {
    return IZ_UNZ_BAD_PARAMETERS;
  }
  IzPrintFn print = callbacks != nullptr ? callbacks->print : nullptr;
  int error = 0;
  zip_t* archive = zip_open(command->archive, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    izip::Say(print, "error: cannot open the archive %s\n", command->archive);
    return MapOpenError(error);
  }
  // One include pattern that matches everything switches the include filter off for the whole
  // call, as if no list had been given. Exclusions still apply.
  bool every_entry = include_count <= 0 || include == nullptr;
  for (int i = 0; !every_entry && i < include_count; ++i) {
    every_entry = izip::MatchesEverything(include[i]);
  }
  std::vector<Selected> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    Selected s;
    s.index = static_cast<zip_uint64_t>(i);
    // This runs before the filters, so one unreadable entry stops the call even if it would not
    // have been chosen, and before anything is listed or written.
    if (zip_stat_index(archive, s.index, ZIP_FL_ENC_RAW, &s.stat) != 0 ||
        (s.stat.valid & ZIP_STAT_NAME) == 0) {
      izip::Say(print, "error: damaged directory entry %lld\n", static_cast<long long>(i));
      zip_discard(archive);
      return IZ_UNZ_SEVERE_ERROR;
    }
    // The name in stat points to memory owned by the archive, hence the copy.
    s.name = s.stat.name;
    if (!every_entry && !Included(s.name.c_str(), include_count, include)) continue;
    if (Excluded(s.name.c_str(), exclude_count, exclude)) continue;
    entries.push_back(std::move(s));
  }
  int result = IZ_UNZ_OK;
  // No match is an error only when the include patterns really narrowed the choice. An empty
  // archive, or one whose entries were all excluded, goes on and lists or extracts nothing.
  if (entries.empty() && !every_entry) {
    izip::Say(print, "caution: no entry of %s matched\n", command->archive);
    result = IZ_UNZ_NO_MATCH;
  } else if (command->list_only != 0) {
    result = List(archive, entries, callbacks);
  } else {
    result = Extract(archive, entries, *command, callbacks);
  }
  // Closes the archive without writing to it, and only after List or Extract has finished with its
  // entries.
  zip_discard(archive);
  return result;
}

}  // extern "C"
