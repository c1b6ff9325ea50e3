// Modulo-11 check digits.
#include "outgoing/check_digits.h"

#include <array>
#include <cstring>

namespace vxfer {
namespace {

constexpr int kFirstWeight = 2;
constexpr int kLastWeight = 9;
constexpr int kModulus = 11;

}  // namespace

int CheckDigit(std::span<char> digits, int count, int variant) {
  if (count < 0 || static_cast<std::size_t>(count) >= digits.size()) return -1;
  int weight = kFirstWeight;
  int sum = 0;
  for (int i = count - 1; i >= 0; --i) {
    const char c = digits[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return -1;
    sum += (c - '0') * weight;
    ++weight;
    // The ninth digit from the right weighs 2 again, or 10 in variant 1.
    if (weight > kLastWeight && variant != kVariantTwoDigitsRising) weight = kFirstWeight;
  }
  if (variant < 0) return sum > 0 ? 1 : 0;
  const int r = sum % kModulus;
  char digit = '0';
  if (r >= 2) {
    // A base of "12" sums to 2*2 + 1*3 = 7, so the digit is 11 - 7 = 4; a remainder of at least 2
    // keeps the result within one character.
    digit = static_cast<char>('0' + (kModulus - r));
  } else if (r == 1 && variant == kVariantOneDigitX) {
    digit = 'X';
  }
  digits[static_cast<std::size_t>(count)] = digit;
  return sum;
}

int CheckDigits(std::span<char> text, int base_length, int mode) {
  const int variant = mode % 100;
  const bool two = variant % 2 != 0;
  const int total = base_length + (two ? 2 : 1);
  if (base_length < 1 || base_length > kMaxCheckBase ||
      text.size() < static_cast<std::size_t>(total)) {
    return -1;
  }
  // Computing in a copy leaves text untouched in compare mode and when a sum is 0 or a character
  // is refused. The two extra places hold both check digits of the longest base.
  std::array<char, kMaxCheckBase + 2> work{};
  std::memcpy(work.data(), text.data(), static_cast<std::size_t>(base_length));
  int result = CheckDigit(work, base_length, variant);
  if (result < 1) return result;
  if (two) {
    // The first check digit is now the rightmost digit of the second sum: "124" gives 4*2 + 2*3 +
    // 1*4 = 18, remainder 7, and so "1244".
    result = CheckDigit(work, base_length + 1, variant);
    if (result < 1) return result;
  }
  if (mode >= kCheckDigitsWrite) {
    std::memcpy(text.data(), work.data(), static_cast<std::size_t>(total));
    return 1;
  }
  return std::memcmp(text.data(), work.data(), static_cast<std::size_t>(total)) == 0 ? 1 : 0;
}

}  // namespace vxfer
