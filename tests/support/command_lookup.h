// Whether an outside tool (node, zstd, unzip, ...) is installed, so that a test that uses it as an
// oracle can say so and skip cleanly when it is not.
#pragma once

#include <string>

namespace vxfer::testing {

// True when `name` is an executable file in one of the folders of PATH.
bool HaveCommand(const std::string& name);

}  // namespace vxfer::testing
