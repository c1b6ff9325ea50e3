// Whether this process holds a file open: read from the system's list of the process's
// descriptors, so that a test sees a file left open whoever owned the descriptor.
#pragma once

#include <string>

namespace vxfer::testing {

// True when one of this process's descriptors refers to the file at `path`.
bool ProcessHoldsOpen(const std::string& path);

}  // namespace vxfer::testing
