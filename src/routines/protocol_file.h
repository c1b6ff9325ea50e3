// The protocol number file: one line that later runs and the operator's scripts read.
#pragma once

#include <string_view>

namespace vxfer {

struct RunContext;

// Replaces the protocol number file with the text and a line end. False when it cannot be
// written (the run's outcome does not change: no message is defined for it).
[[nodiscard]] bool WriteProtocolFile(const RunContext& ctx, std::string_view text);

}  // namespace vxfer
