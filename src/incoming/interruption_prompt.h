// The operator's chance to stop a long reception step: with -X a progress line, and at a key
// press the question whether to stop.
#pragma once

namespace vxfer {

class Output;

// Shows "<volume>/<bytes joined>" over the status line; at a key press asks
// "Interrompe o programa [SN]?". True when the operator answers S (the routine is interrupted).
[[nodiscard]] bool ProgressAsksToStop(Output& output, int volume, long long joined);

}  // namespace vxfer
