// Dispatch by routine letter and class, and the routines the entry calls.
#pragma once

namespace vxfer {

struct RunContext;

// The operations dispatch calls; tests replace them to drive the entry without the network.
struct RoutineTable {
  int (*identify)(RunContext&, int mode);  // 1 identified, 0 failed (message left)
  int (*server)(RunContext&);              // routines D E L R T V; returns the exit code
  int (*install)(RunContext&);             // routine I
  int (*zip)(RunContext&);                 // routine Z
};

// The routines of this build.
RoutineTable DefaultRoutines();

struct DispatchResult {
  int exit_code = 0;
  bool help_shown = false;  // a usage error: help was shown, no result message follows
};

// Runs the routine of the run. With incomplete arguments, no routine letter or routine H, or
// routine C outside development mode, or when a routine returns 5: shows help, exit code 5.
// Z runs at once; every other routine first identifies the operator (mode 1 for L, 2 for the
// others) and a failed identification gives exit code 3 without running the routine. C in
// development mode succeeds at once.
[[nodiscard]] DispatchResult Dispatch(RunContext& ctx, bool arguments_complete,
                                      const RoutineTable& routines);

}  // namespace vxfer
