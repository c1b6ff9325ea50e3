// The bridge to the zip and unzip libraries: one object per operation that loads the library it
// needs, runs the operation and maps the library's result.
#pragma once

#include <cstdint>
#include <memory>

#include "local/zip_library.h"

namespace vxfer {

struct RunContext;

// Results of CMyZip::Run (besides the unzip load errors 1 and 2, returned as they are).
inline constexpr int kZipRunOk = 0;
inline constexpr int kZipRunOutcome = 1;       // the library returned 2, 11, 12 or 18
inline constexpr int kZipRunFailed = 2;        // any other library result, or refused arguments
inline constexpr int kZipRunNoZipLibrary = 3;  // the zip library is not available

// Selects the library of CMyZip::Run and ZipOrUnzip.
inline constexpr int kUseUnzip = 0;
inline constexpr int kUseZip = 1;

class CMyZip {
 public:
  // The libraries are looked for beside the run's executable; the run's console and keyboard
  // serve the callbacks while an operation runs.
  explicit CMyZip(RunContext& ctx);
  // Releases both libraries.
  ~CMyZip();
  CMyZip(const CMyZip&) = delete;
  CMyZip& operator=(const CMyZip&) = delete;

  // Zips (zip nonzero) or unzips/lists (zip 0) through the library, loading it first when
  // needed. folder may be null; files null means "*.*"; flags are kZipFlag bits.
  // Returns kZipRunOk; kZipRunOutcome when the library returned 2, 11, 12 or 18; kZipRunFailed
  // for any other library result or refused arguments; when the library is not available,
  // kZipRunNoZipLibrary for zip and the load error (1 or 2) for unzip. The library's own result
  // (or the load error) is kept as the last result.
  [[nodiscard]] int Run(int zip, const char* archive, const char* folder, const char* files,
                        int flags);

  // The number of entries reported so far in this run; *total (when given) receives the sum of
  // their sizes.
  int GetCount(std::int64_t* total) const;

  // Sets the output mode (kZipLine..., kZipToListingFile, kZipEchoMessages) and the listing
  // file (null: "z.~iz").
  void SetListing(int mode, const char* file_name);

  int GetLastResult() const { return last_result_; }

 private:
  static constexpr std::uint32_t kZipReady = 1;
  static constexpr std::uint32_t kUnzipReady = 2;

  RunContext& ctx_;
  std::uint32_t state_ = 0;
  int last_result_ = 0;
  std::unique_ptr<CMyZipLib> library_;
};

// Runs one operation on a temporary CMyZip. *out (when given) receives the last result after a
// failure and the entry count after success. Returns the result of Run.
[[nodiscard]] int ZipOrUnzip(RunContext& ctx, int zip, const char* archive, const char* folder,
                             const char* files, int flags, int* out);

}  // namespace vxfer
