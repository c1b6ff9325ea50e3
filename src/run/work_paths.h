// Work files and typed paths: resolution of a typed path against the current folder, and the
// per-transfer work files named after the file being sent or received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxfer {

struct RunContext;

// ResolveWorkPath option bits.
inline constexpr int kPathRequireNonEmpty = 0x01;  // probe mode 1 instead of 0
inline constexpr int kPathNameWorkFiles = 0x02;    // name the work files, record the input size

// Resolves a typed path: text beginning with '/' unchanged, otherwise "<current folder>/<text>".
std::string ResolveTypedPath(const RunContext& ctx, const std::string& typed);

// Resolves and probes a typed path (ProbePath64). Returns the probe result; below -1 nothing else
// is set. A resolved path over 255 characters (with option 2: one whose work-file names would
// be) gives -3, as a path that cannot be examined. Otherwise *resolved (when given) receives the path and, with option 2, the input file
// size, the encrypted volume file ("%s.0001.tmc" with its digit position), the compressed volume
// file ("%s.tmz") and the resume base file ("%s.tmi") are set in ctx.
[[nodiscard]] int ResolveWorkPath(RunContext& ctx, int options, const std::string& typed,
                                  std::string* resolved);

// Names the per-transfer work files after the resolved path `path`: the encrypted volume file
// ("%s.0001.tmc" with its digit position), the compressed volume file ("%s.tmz") and the resume
// base file ("%s.tmi"). False, nothing changed, when a name would be over 255 characters.
[[nodiscard]] bool NameTransferWorkFiles(RunContext& ctx, const std::string& path);

// Resolves *path in place, appends the default extension when none of the last four characters
// of the resolved path is a dot, and probes it with `mode`. Returns 1 when the probe gives at
// least `mode`; otherwise (a path over 255 characters included) 0 with the result message
// "Arquivo "%s" nao encontrado.".
[[nodiscard]] int ResolveUserPath(RunContext& ctx, std::string* path, const char* default_extension,
                                  int mode);

// The width of the volume number in a volume file name ("<name>.NNNN.tmc").
inline constexpr std::size_t kVolumeDigitCount = 4;

// Writes `volume` as the volume digits of a volume file name whose digits begin at `at`; a name
// without them (at 0, or too short to hold them) is left as it is.
void WriteVolumeDigits(std::string& name, std::size_t at, std::int32_t volume);

}  // namespace vxfer
