// The bridge to the zip and unzip libraries.
#include "local/zip_bridge.h"

#include "local/zip_callbacks.h"
#include "run/run_context.h"

namespace vxfer {

namespace {

// Points the callbacks at a run's output and current folder for the length of one operation.
class CallbackRunScope {
 public:
  // The initializers save the old output and folder before the body overwrites them, so a scope
  // opened inside another one can hand back what it found.
  explicit CallbackRunScope(RunContext& ctx)
      : previous_output_(ZipCallbacks().output), previous_folder_(ZipCallbacks().current_folder) {
    ZipCallbacks().output = &ctx.output;
    ZipCallbacks().current_folder = ctx.identity.current_directory;
  }
  // Puts back the output and folder on every way out of Run, a failed load included. The counts,
  // the output mode and replace_all are left alone and carry over to the next operation.
  ~CallbackRunScope() {
    ZipCallbacks().output = previous_output_;
    ZipCallbacks().current_folder = previous_folder_;
  }
  CallbackRunScope(const CallbackRunScope&) = delete;
  CallbackRunScope& operator=(const CallbackRunScope&) = delete;

 private:
  Output* previous_output_;
  std::string previous_folder_;
};

// Folds the library's own codes into the bridge's: 11 becomes kZipRunOutcome, while
// kZipArgumentsRefused (-2) reaches the default and becomes kZipRunFailed.
int MapLibraryResult(int result) {
  switch (result) {
    case 0:
      return kZipRunOk;
    case 2:
    case 11:
    case 12:
    case 18:
      return kZipRunOutcome;
    default:
      return kZipRunFailed;
  }
}

}  // namespace

CMyZip::CMyZip(RunContext& ctx)
    : ctx_(ctx),
      library_(std::make_unique<CMyZipLib>(ctx.identity.exe_directory,
                                           ctx.identity.current_directory)) {}

CMyZip::~CMyZip() = default;

int CMyZip::Run(int zip, const char* archive, const char* folder, const char* files, int flags) {
  CallbackRunScope scope(ctx_);
  const std::uint32_t ready = zip != 0 ? kZipReady : kUnzipReady;
  // Each library has its own bit, so after a zip load state_ is 1 and an unzip still loads its
  // library. A failed load leaves the bit clear, and the next Run tries again.
  if ((state_ & ready) == 0) {
    const int error = zip != 0 ? library_->LoadZip() : library_->LoadUnzip();
    if (error != 0) {
      last_result_ = error;
      // An unzip load error has the same number as kZipRunOutcome or kZipRunFailed; all zip load
      // errors become 3, and only last_result_ tells them apart.
      return zip != 0 ? kZipRunNoZipLibrary : error;
    }
    state_ |= ready;
  }
  last_result_ = zip != 0 ? library_->Zip(archive, folder, files, flags)
                          : library_->Unzip(archive, folder, files, flags);
  return MapLibraryResult(last_result_);
}

int CMyZip::GetCount(std::int64_t* total) const {
  if (total != nullptr) *total = ZipCallbacks().byte_total;
  return ZipCallbacks().entry_count;
}

void CMyZip::SetListing(int mode, const char* file_name) {
  ZipCallbacks().output_mode = mode;
  ZipCallbacks().listing_file = file_name != nullptr ? file_name : kDefaultListingFile;
}

int ZipOrUnzip(RunContext& ctx, int zip, const char* archive, const char* folder, const char* files,
               int flags, int* out) {
  CMyZip bridge(ctx);
  const int result = bridge.Run(zip, archive, folder, files, flags);
  // The count is the shared running total: 3 entries from an earlier operation and 2 from this one
  // give 5.
  if (out != nullptr)
    *out = result != kZipRunOk ? bridge.GetLastResult() : bridge.GetCount(nullptr);
  return result;
}

}  // namespace vxfer
