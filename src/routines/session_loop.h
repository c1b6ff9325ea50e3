// The sessions of a server routine: one per volume, with the resume base file kept up to date
// between volumes so that an interrupted transfer can go on.
#pragma once

namespace vxfer {

struct RunContext;

// Runs the sessions; returns the result of the last one (0 when every volume went through). On
// success of the last volume the transfer's work files are removed.
[[nodiscard]] int RunSessionLoop(RunContext& ctx);

}  // namespace vxfer
