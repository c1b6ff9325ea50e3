// Routine Z: zips, unzips or lists archives exchanged with the server, without the server.
#pragma once

namespace vxfer {

struct RunContext;

// Runs routine Z; returns the exit code and leaves the result message set.
[[nodiscard]] int RunZipRoutine(RunContext& ctx);

}  // namespace vxfer
