// Decimal numbers in text.
#include "util/decimal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vxfer {
namespace {

// The shared walk of ParseDecimal and ParseDecimal64. Wrapping unsigned arithmetic reproduces
// the overflow rule: the walk stops once the value, read as signed, has become negative.
template <typename Signed, typename Unsigned>
Signed Parse(std::string_view text, int count) {
  Unsigned value = 0;
  bool negative = false;
  for (int pos = 0;; ++pos) {
    if (count >= 0 && pos >= count) break;
    const char c =
        static_cast<std::size_t>(pos) < text.size() ? text[static_cast<std::size_t>(pos)] : '\0';
    if (c >= '0' && c <= '9') {
      value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(c - '0'));
    } else if (c == '-' && pos == 0) {
      negative = true;
    } else {
      if (count >= 0) return -1;
      break;
    }
    if (static_cast<Signed>(value) < 0) break;
  }
  const auto v = static_cast<Signed>(value);
  return (negative && v > 0) ? static_cast<Signed>(-v) : v;
}

// Mask characters that consume a digit: all but insertion characters and a final '-'.
int DigitPositions(const char* mask) {
  const int length = static_cast<int>(std::strlen(mask));
  int count = 0;
  for (int i = 0; i < length; ++i) {
    const char m = mask[i];
    if (m == '9' || m == 'Z' || m == '*' || (m == '-' && i == 0)) ++count;
  }
  return count;
}

template <typename Unsigned>
void Format(std::span<char> dest, Unsigned magnitude, bool negative, const char* mask, int count,
            int max_digits) {
  std::string digits(static_cast<std::size_t>(max_digits), '0');
  digits += std::to_string(magnitude);
  // With a mask and no count, the count is the mask's number of digit positions (its length
  // for the masks in use; a mask with insertion characters or a sign position would otherwise
  // take digits from the wrong places).
  if (mask != nullptr && count == 0) count = DigitPositions(mask);
  count = std::clamp(count, 0, max_digits);
  const std::string_view source =
      std::string_view(digits).substr(digits.size() - static_cast<std::size_t>(count));
  if (mask == nullptr) {
    const std::string nines(static_cast<std::size_t>(count), '9');
    ApplyEditMask(dest, source, nines.c_str(), negative);
  } else {
    ApplyEditMask(dest, source, mask, negative);
  }
}

}  // namespace

std::int32_t ParseDecimal(std::string_view text, int count) {
  return Parse<std::int32_t, std::uint32_t>(text, count);
}

std::int64_t ParseDecimal64(std::string_view text, int count) {
  return Parse<std::int64_t, std::uint64_t>(text, count);
}

int IncrementDigits(std::span<char> text, int count) {
  if (count <= 0) return -1;
  count = std::min(count, static_cast<int>(text.size()));
  for (int i = count - 1; i >= 0; --i) {
    char& c = text[static_cast<std::size_t>(i)];
    if (c == '9') {
      c = '0';
    } else if (c == '.' || c == ',' || c == '/' || c == '-') {
      continue;
    } else {
      c = static_cast<char>(c + 1);
      return i + 1;
    }
  }
  return 0;
}

void FormatDecimal(std::span<char> dest, std::int32_t value, const char* mask, int count) {
  const auto magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                   : static_cast<std::uint32_t>(value);
  Format(dest, magnitude, value < 0, mask, count, 13);
}

void FormatDecimal64(std::span<char> dest, std::int64_t value, const char* mask, int count) {
  const auto magnitude = value < 0 ? 0u - static_cast<std::uint64_t>(value)
                                   : static_cast<std::uint64_t>(value);
  Format(dest, magnitude, value < 0, mask, count, 19);
}

void ApplyEditMask(std::span<char> dest, std::string_view digits, const char* mask,
                   bool negative) {
  const int length = static_cast<int>(std::min(std::strlen(mask), dest.size()));
  const bool floating_sign = length > 0 && mask[0] == '-';
  bool significant = false;
  std::size_t next = 0;
  // A digit source shorter than the mask's digit positions gives zeros for the missing ones.
  const auto next_digit = [&]() { return next < digits.size() ? digits[next++] : '0'; };
  for (int i = 0; i < length; ++i) {
    const char m = mask[i];
    char& out = dest[static_cast<std::size_t>(i)];
    if (m == '-' && i == length - 1 && i > 0) {
      out = negative ? '-' : ' ';
    } else if (m == '9') {
      out = next_digit();
      significant = true;
    } else if (m == 'Z' || m == '*' || (m == '-' && i == 0)) {
      const char d = next_digit();
      if (d != '0') significant = true;
      out = significant ? d : (m == '*' ? '*' : ' ');
    } else {
      out = significant ? m : ' ';
    }
  }
  if (floating_sign && negative) {
    int first = 0;
    while (first < length && dest[static_cast<std::size_t>(first)] == ' ') ++first;
    if (first > 0) dest[static_cast<std::size_t>(first - 1)] = '-';
  }
}

}  // namespace vxfer
