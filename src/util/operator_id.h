// The forms of an operator identification: the 20-character form the control records carry
// (institution 5, dependency 4, blank, operator 10) and the display form of result messages.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vxfer {

inline constexpr int kOperatorIdSize = 20;

// Writes the 20-character form of a typed identification (upper case, blank-filled, no NUL) into
// out[0..20). Returns 0, or -1 without writing when the text fits none of the accepted forms:
// "IIIII.OOOO", "IIIII.DDDD.OOOO", "IIIIIDDDD.OOOO" (or '/' for '.'), 5 or 9 characters alone,
// or a text already in the 20-character form.
[[nodiscard]] int NormalizeOperatorId(std::span<char> out, std::string_view typed);

// The display form with '/' separators: "IIIII/OPER", "IIIII/DDDD/OPER", or the 20 characters
// as they are. Trailing blanks are kept; callers drop them.
std::string FormatOperatorId(std::string_view id20);

}  // namespace vxfer
