// The preparation of a server routine, before its first session: settings, block size and volume
// limits, the message buffer, -H, -P, the control records, -A, the routine's own options, the
// document, the transaction number and name.
#pragma once

namespace vxfer {

struct RunContext;

// Returned when the preparation succeeded and the sessions may start.
inline constexpr int kPreparationReady = -1;

// Runs the preparation; kPreparationReady, or the exit code of the run with the result message
// set (3 refused, 5 usage, or what the send preparation returned).
[[nodiscard]] int PrepareServerRoutine(RunContext& ctx);

}  // namespace vxfer
