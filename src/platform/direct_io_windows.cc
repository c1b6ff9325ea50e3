// The rule of platform/direct_io.h on Windows, whose streams always go through the system's
// cache.
#include "platform/direct_io.h"

namespace vxfer::platform {

bool DirectIoPays(std::size_t) { return false; }
bool DirectIoPaysAt(std::size_t, std::int64_t) { return false; }
std::int64_t NewPageNanoseconds() { return -1; }
std::int64_t ProcessPageNanoseconds() { return -1; }

}  // namespace vxfer::platform
