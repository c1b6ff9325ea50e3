// Texts compared without regard to the case of their letters, through the C library (both
// systems' libraries have strcasecmp).
#include "platform/text_case.h"

#include <strings.h>

namespace vxfer::platform {

bool SameTextIgnoringCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && ::strcasecmp(a, b) == 0;
}

}  // namespace vxfer::platform
