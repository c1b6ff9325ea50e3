// Operator identification forms.
#include "util/operator_id.h"

#include <algorithm>
#include <array>

#include "util/text_field.h"

namespace vxfer {
namespace {

// Turns a typed identification into the fixed 20-column form and that form back into a display
// text. NormalizeOperatorId cuts the input at 20 characters or its first NUL, trims it, picks a
// layout from its length and the separators at positions 5, 9 and 10, and builds the result in a
// local blank-filled array. FormatOperatorId goes the other way and tells the layouts apart by the
// blanks at positions 5 and 9.
bool IsSeparator(char c) { return c == '.' || c == '/'; }

char At(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

}  // namespace

int NormalizeOperatorId(std::span<char> out, std::string_view typed) {
  typed = typed.substr(0, std::min<std::size_t>(typed.size(), kOperatorIdSize));
  if (const auto nul = typed.find('\0'); nul != std::string_view::npos) typed = typed.substr(0, nul);
  typed = TrimRight(typed);
  const std::size_t n = typed.size();

  std::array<char, kOperatorIdSize> id;
  id.fill(' ');
  // Copies one part in upper case and stops at the end of the typed text, so a short part keeps
  // the blanks already in id.
  const auto put = [&](std::size_t to, std::size_t from, std::size_t count) {
    for (std::size_t k = 0; k < count && from + k < n && to + k < id.size(); ++k) {
      id[to + k] = ToUpperAscii(typed[from + k]);
    }
  };

  // "12345.abc" puts "12345" at 0 and "ABC" at 10, leaving 5..9 blank; in "12345.6789.op" the
  // second separator at 10 sends "6789" to 5 and starts the operator at 11.
  if (IsSeparator(At(typed, 5)) && n > 5 && n < 17) {
    put(0, 0, 5);
    std::size_t op = 6;
    if (IsSeparator(At(typed, 10))) {
      put(5, 6, 4);
      op = 11;
    }
    put(10, op, 10);
  } else if (IsSeparator(At(typed, 9)) && n > 9) {
    put(0, 0, 9);
    put(10, 10, 10);
  } else if (n == 5 || n == 9 ||
             (n > 12 && (TrimRight(typed.substr(0, 10)).size() == 5 ||
                         TrimRight(typed.substr(0, 10)).size() == 9))) {
    put(0, 0, kOperatorIdSize);
  } else {
    return -1;
  }
  // Tested before the copy, so a short out is left untouched.
  if (out.size() < id.size()) return -1;
  std::copy(id.begin(), id.end(), out.begin());
  return 0;
}

std::string FormatOperatorId(std::string_view id20) {
  std::string id(id20.substr(0, std::min<std::size_t>(id20.size(), kOperatorIdSize)));
  // Padding to 20 keeps the fixed positions below in range for a shorter input.
  id.resize(kOperatorIdSize, ' ');
  if (id[5] == ' ') return id.substr(0, 5) + "/" + id.substr(10, 10);
  if (id[9] == ' ' && !IsSeparator(id[5])) {
    return id.substr(0, 5) + "/" + id.substr(5, 4) + "/" + id.substr(10, 10);
  }
  return id;
}

}  // namespace vxfer
