// The common run of every server routine (D, E, L, R, T, V): settings, control records,
// transaction number and name, one session per volume, completion and the result message.
#pragma once

namespace vxfer {

struct RunContext;

// Runs the server routine of ctx.options.routine_letter; returns the exit code and leaves the
// result message set.
[[nodiscard]] int RunServerRoutine(RunContext& ctx);

}  // namespace vxfer
