// Routine I: registers the program and resets its log.
#pragma once

namespace vxfer {

struct RunContext;

// Runs routine I; returns the exit code (0, 2 or 3) and leaves the result message set.
[[nodiscard]] int RunInstall(RunContext& ctx);

}  // namespace vxfer
