// Path probes over stat(2).
#include "util/path_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace vxfer {

// Classifies a path by one stat call, plus a second one on its folder when the path is missing.
// ProbePath is a 32-bit front end that runs ProbePath64 with a local size and then narrows it. In
// both, a negative result means failure, and kind then carries the errno value instead of a file
// kind.
int ProbePath64(const std::string& path, int mode, int* kind, std::int64_t* size) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (mode == kProbeModeExists) return kProbeEmptyOrPresent;
    const bool folder = S_ISDIR(st.st_mode);
    const std::int64_t bytes = folder ? 0 : static_cast<std::int64_t>(st.st_size);
    if (kind != nullptr) *kind = folder ? kKindFolder : kKindFile;
    if (size != nullptr) *size = bytes;
    return (mode == kProbeModeNonEmpty && bytes == 0) ? kProbeEmptyOrPresent : kProbeExists;
  }
  // Saved at once, since the second stat below may overwrite errno.
  const int error = errno;
  if (kind != nullptr) *kind = error;
  if (error != ENOENT && error != ENOTDIR) return kProbeError;
  // Missing: look at its folder. A path without a folder, or in the root, has one that exists.
  const auto slash = path.rfind('/');
  const std::size_t j = slash == std::string::npos ? 0 : slash + 1;
  // "a.txt" gives j = 0 and "/a" gives j = 1, so neither needs a folder check; "/tmp/a" gives j =
  // 5 and probes "/tmp/.".
  if (j < 2) return kProbeMissing;
  // The "/." makes stat fail when the parent is a regular file rather than a folder.
  const std::string folder = path.substr(0, j - 1) + "/.";
  struct stat fst{};
  return ::stat(folder.c_str(), &fst) == 0 ? kProbeMissing : kProbeNoFolder;
}

int ProbePath(const std::string& path, int mode, int* kind, std::int32_t* size) {
  std::int64_t size64 = 0;
  const int result = ProbePath64(path, mode, kind, size != nullptr ? &size64 : nullptr);
  // On failure, or in the exists-only mode, the caller's size keeps its old value.
  if (size != nullptr && result >= 0 && mode != kProbeModeExists) {
    *size = size64 > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size64);
  }
  return result;
}

}  // namespace vxfer
