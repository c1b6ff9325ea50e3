// Typed paths resolved against the current folder, and the per-transfer work files.
#include "run/work_paths.h"

#include <span>

#include "platform/path_rules.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/path_probe.h"

namespace vxfer {

// Turns typed paths into resolved ones, checks that they exist and derives the work-file names of
// a transfer. ResolveWorkPath and ResolveUserPath both resolve first, then check the length, then
// probe. Only the former can go on to store names in ctx, through NameTransferWorkFiles; the digit
// position recorded there is what WriteVolumeDigits needs later.
std::string ResolveTypedPath(const RunContext& ctx, const std::string& typed) {
  return platform::ResolveTypedPath(typed, ctx.identity.current_directory);
}

namespace {

// The longest name ResolveWorkPath derives from a resolved path: "%s.0001.tmc".
constexpr std::size_t kLongestSuffix = 9;

// With the suffix of 9, a path of 246 characters just fits (255) and one of 247 does not.
bool Fits(const std::string& path, std::size_t suffix) {
  return path.size() + suffix <= static_cast<std::size_t>(kMaxPathLength);
}

}  // namespace

int ResolveWorkPath(RunContext& ctx, int options, const std::string& typed, std::string* resolved) {
  const std::string path = ResolveTypedPath(ctx, typed);
  // A path (or a work file named after it) beyond the path buffers cannot be examined.
  if (!Fits(path, (options & kPathNameWorkFiles) ? kLongestSuffix : 0)) return kProbeError;
  std::int64_t size = 0;
  const int mode = (options & kPathRequireNonEmpty) ? kProbeModeNonEmpty : kProbeModeAny;
  const int result = ProbePath64(path, mode, nullptr, &size);
  // A merely missing file passes on, so work files can be named for a file that does not exist
  // yet; its size is then recorded as 0.
  if (result < kProbeMissing) return result;
  if (resolved != nullptr) *resolved = path;
  if (options & kPathNameWorkFiles) {
    ctx.transfer.input_file_size = result >= 0 ? size : 0;
    (void)NameTransferWorkFiles(ctx, path);  // it fits: checked above
  }
  return result;
}

bool NameTransferWorkFiles(RunContext& ctx, const std::string& path) {
  if (!Fits(path, kLongestSuffix)) return false;
  ctx.paths.volume_file = path + ".0001.tmc";
  // Skips the dot: for "/a/b" the name is "/a/b.0001.tmc" and the digits start at 5.
  ctx.paths.volume_digits = path.size() + 1;
  ctx.paths.compressed_file = path + ".tmz";
  ctx.paths.resume_base_file = path + ".tmi";
  return true;
}

int ResolveUserPath(RunContext& ctx, std::string* path, const char* default_extension, int mode) {
  std::string resolved = ResolveTypedPath(ctx, *path);
  if (default_extension != nullptr) {
    const std::size_t tail = resolved.size() < 4 ? 0 : resolved.size() - 4;
    // Only the last four characters count, so "/d/a.txt" stays as it is while "/d/a.html" still
    // gets the default extension.
    if (resolved.find('.', tail) == std::string::npos) resolved += default_extension;
  }
  *path = resolved;
  if (Fits(resolved, 0) && ProbePath(resolved, mode, nullptr, nullptr) >= mode) return 1;
  ctx.result.Set("Arquivo \"%s\" nao encontrado.", resolved.c_str());
  return 0;
}

void WriteVolumeDigits(std::string& name, std::size_t at, std::int32_t volume) {
  if (at == 0 || at + kVolumeDigitCount > name.size()) return;
  // Volume 7 becomes 0007; of a number with more than four digits only the last four are written.
  FormatDecimal(std::span<char>(name.data() + at, kVolumeDigitCount), volume, nullptr,
                static_cast<int>(kVolumeDigitCount));
}

}  // namespace vxfer
