// Path probes (declared with their result numbers in util/path_probe.h) over the system's path
// status and its rule for the folder of a missing path.
#include "util/path_probe.h"

#include <climits>

#include "platform/path_rules.h"

namespace vxfer {

int ProbePath64(const std::string& path, int mode, int* kind, std::int64_t* size) {
  platform::PathStatus status;
  bool missing = false;
  const int error = platform::StatPath(path, &status, &missing);
  if (error == 0) {
    if (mode == kProbeModeExists) return kProbeEmptyOrPresent;
    if (kind != nullptr) *kind = status.folder ? kKindFolder : kKindFile;
    if (size != nullptr) *size = status.size;
    return (mode == kProbeModeNonEmpty && status.size == 0) ? kProbeEmptyOrPresent : kProbeExists;
  }
  if (kind != nullptr) *kind = error;
  if (!missing) return kProbeError;
  // Missing: look at its folder. A path without a folder, or in the root, has one that exists.
  std::string folder;
  if (!platform::FolderProbeOf(path, &folder)) return kProbeMissing;
  platform::PathStatus folder_status;
  bool folder_missing = false;
  return platform::StatPath(folder, &folder_status, &folder_missing) == 0 ? kProbeMissing
                                                                          : kProbeNoFolder;
}

int ProbePath(const std::string& path, int mode, int* kind, std::int32_t* size) {
  std::int64_t size64 = 0;
  const int result = ProbePath64(path, mode, kind, size != nullptr ? &size64 : nullptr);
  if (size != nullptr && result >= 0 && mode != kProbeModeExists) {
    *size = size64 > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size64);
  }
  return result;
}

}  // namespace vxfer
