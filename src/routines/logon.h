// Operator identification: network start, operator and password from the command line, the
// public operator or the authentication file; the authentication file; password change.
#pragma once

namespace vxfer {

struct RunContext;

inline constexpr int kIdentifyForLogon = 1;   // routine L
inline constexpr int kIdentifyForOthers = 2;  // every other routine that identifies

// Identifies the operator; 1 on success, 0 on failure with the reason in the result message.
[[nodiscard]] int IdentifyOperator(RunContext& ctx, int mode);

}  // namespace vxfer
