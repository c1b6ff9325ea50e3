// A reception's target: the name of a file received into a folder, the hold on the target that
// keeps a second reception off its work files, and where a resumed reception goes on.
#pragma once

#include <string>
#include <string_view>

namespace vxfer {

struct RunContext;

// The file a reception of protocol `protocol_digits` receives into the folder `base`:
// "A<digits>.zip" when it comes as a zip archive, "A<digits>.txt" otherwise.
std::string ProtocolTargetFile(const std::string& base, std::string_view protocol_digits, bool zip);

// Results of HoldReceptionTarget besides the exit codes.
inline constexpr int kTargetHeld = 0;

// One reception at a time into a target: its work files (volume files, resume base, temporary)
// are named after it, so a second run into the same target at once is refused rather than let
// the two work on the same files. kTargetHeld (also when there is no target file), or the exit
// code with the result message set: 1 when another run holds it, 2 when the lock file cannot be
// made.
[[nodiscard]] int HoldReceptionTarget(RunContext& ctx);

// A resumed reception goes on from the first volume whose file no longer holds what was received
// for it (a power loss took it, or something changed it), not only from the volume the base names.
void ResumeFromFirstSoundVolume(RunContext& ctx);

}  // namespace vxfer
