// The usage blocks expected on the console (UTF-8), written out independently of the program's
// own table: headers already shown with their arrow.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vxfer::testing {

// Block letter ('@', 'H', 'E', 'R', 'L', 'I', 'V', 'D', 'T', 'Z') to its lines.
const std::map<char, std::vector<std::string>>& ExpectedUsageBlocks();

}  // namespace vxfer::testing
