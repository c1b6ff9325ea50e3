// Probes of the file system: does a path exist, is it a file or a folder, how large is it, and
// when it is missing, does its folder exist. Callers build their file checks on the results.
#pragma once

#include <cstdint>
#include <string>

namespace vxfer {

// Results of ProbePath and ProbePath64.
inline constexpr int kProbeExists = 1;          // exists (mode 1: and is not empty)
inline constexpr int kProbeEmptyOrPresent = 0;  // mode 1: exists with size 0; mode -1: exists
inline constexpr int kProbeMissing = -1;        // missing; its folder exists or it names none
inline constexpr int kProbeNoFolder = -2;       // missing, and so is its folder
inline constexpr int kProbeError = -3;          // cannot be examined for another reason

// Kinds reported on success.
inline constexpr int kKindFile = 1;
inline constexpr int kKindFolder = 2;

// Probe modes.
inline constexpr int kProbeModeExists = -1;     // only whether it exists
inline constexpr int kProbeModeAny = 0;         // exists; kind and size reported
inline constexpr int kProbeModeNonEmpty = 1;    // 0 when its size is 0

// On success *kind receives 1 (file) or 2 (folder) and *size the size (0 for a folder); with
// mode -1 nothing is reported. On failure *kind receives the system error number. The 32-bit
// size of ProbePath saturates at INT32_MAX; the emptiness test always uses the real size.
[[nodiscard]] int ProbePath(const std::string& path, int mode, int* kind, std::int32_t* size);
[[nodiscard]] int ProbePath64(const std::string& path, int mode, int* kind, std::int64_t* size);

}  // namespace vxfer
