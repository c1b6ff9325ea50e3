// The loader of the zip and unzip libraries: finds and checks them, keeps their entry points,
// and fills the records handed to them for one call.
#pragma once

#include <string>
#include <vector>

#include "izip_api.h"
#include "platform/dynamic_library.h"

namespace vxfer {

// Load errors.
inline constexpr int kZipLoadNotFound = 1;      // not found, rejected by its version, or not
                                                // loadable
inline constexpr int kZipLoadNoEntryPoint = 2;  // an entry point is missing
inline constexpr int kZipLoadInitRefused = 3;   // the zip library refused its initialization;
                                                // also the value before any load

// The library result of arguments that the bridge refuses before calling a library.
inline constexpr int kZipArgumentsRefused = -2;

// Flag word of the bridge operations.
inline constexpr int kZipFlagList = 1;     // unzip: list the entries instead of extracting
inline constexpr int kZipFlagBest = 4;     // zip: best compression
inline constexpr int kZipFlagStore = 8;    // zip: store without compression
inline constexpr int kZipFlagRemove = 32;  // zip: remove each file once it is in the archive

// Limits of the zip file list.
inline constexpr int kZipMaxNames = 20;
inline constexpr int kZipMinListLength = 2;
inline constexpr int kZipMaxListLength = 2047;
inline constexpr int kZipMinNameLength = 2;
inline constexpr int kZipMaxFolderLength = 255;

class CMyZipLib {
 public:
  // library_folder: where the libraries are looked for first (the executable's folder);
  // current_folder: the run's current folder, the default root and extraction folder.
  CMyZipLib(std::string library_folder, std::string current_folder);
  // Releases whichever libraries are loaded.
  virtual ~CMyZipLib();
  CMyZipLib(const CMyZipLib&) = delete;
  CMyZipLib& operator=(const CMyZipLib&) = delete;

  // Load the zip (or unzip) library unless it is loaded. Return 0, or a load error (also kept
  // as load_error()).
  [[nodiscard]] int LoadZip();
  [[nodiscard]] int LoadUnzip();

  // Adds the files of `files` (names or patterns separated by ';'; null means "*.*") to
  // `archive`. The names are taken relative to `folder`, or to the folder of the first name
  // when it has one, or to the current folder. Returns the library's result, or
  // kZipArgumentsRefused for no archive, a list shorter than 2 or longer than 2047 characters,
  // more than 20 names, a name shorter than 2 characters, or a folder longer than 255.
  // The zip library must be loaded.
  [[nodiscard]] int Zip(const char* archive, const char* folder, const char* files, int flags);

  // Extracts every entry of `archive` into `folder` (null: the current folder), replacing
  // existing files, or lists them with kZipFlagList. Returns the library's result, or
  // kZipArgumentsRefused without an archive. The unzip library must be loaded.
  [[nodiscard]] int Unzip(const char* archive, const char* folder, const char* files, int flags);

  int load_error() const { return load_error_; }

 private:
  // Loads `file_name` and checks its version resource (version and "Info-ZIP").
  [[nodiscard]] int LoadChecked(platform::DynamicLibrary& library, const char* file_name,
                                const char* version);
  std::string ResolveFolder(const std::string& folder) const;

  IzZipCallbacks zip_callbacks_{};
  IzUnzipCallbacks unzip_callbacks_{};
  platform::DynamicLibrary zip_library_;
  platform::DynamicLibrary unzip_library_;
  ZpArchiveFn zp_archive_ = nullptr;
  WizSingleEntryUnzipFn wiz_single_entry_unzip_ = nullptr;
  ZpInitFn zp_init_ = nullptr;
  ZpSetOptionsFn zp_set_options_ = nullptr;
  // The records of the call being made, and the texts they point at.
  IzZipOptions zip_options_{};
  IzArchiveCommand archive_command_{};
  IzUnzipCommand unzip_command_{};
  std::string root_folder_;
  std::vector<std::string> names_;
  std::vector<const char*> name_pointers_;
  bool zip_loaded_ = false;
  bool unzip_loaded_ = false;
  int load_error_ = kZipLoadInitRefused;
  std::string library_folder_;
  std::string current_folder_;
};

}  // namespace vxfer
