// The exit codes a run returns; batch scripts test them as the errorlevel.
#pragma once

namespace vxfer {

inline constexpr int kExitSuccess = 0;   // the routine succeeded
inline constexpr int kExitOutcome = 1;   // a routine-specific outcome, not a failure
inline constexpr int kExitFailure = 2;   // the routine failed while working
inline constexpr int kExitRefused = 3;   // options or input refused, identification failed
inline constexpr int kExitStartup = 4;   // start-up failed; socket could not be created
inline constexpr int kExitUsage = 5;     // usage error, answered with help

}  // namespace vxfer
