// Texts compared without regard to the case of their letters.
#pragma once

namespace vxfer::platform {

// True when both texts are there and differ at most in the case of their letters, as the C
// library folds letters in the program's character locale.
[[nodiscard]] bool SameTextIgnoringCase(const char* a, const char* b);

}  // namespace vxfer::platform
