// Modulo-11 check digits: computing one digit, and comparing or writing the one or two check
// digits that follow a base of digits (the CNPJ of a document header uses two).
#pragma once

#include <span>

namespace vxfer {

// Variants (mode % 100). Even variants produce one check digit, odd ones two. Weights run from
// 2 at the rightmost digit and wrap from 9 back to 2, except in variant 1 where they keep rising.
// A remainder of 0 or 1 gives the digit '0', except in variant 0 where 1 gives 'X'.
inline constexpr int kVariantOneDigitX = 0;
inline constexpr int kVariantTwoDigitsRising = 1;
inline constexpr int kVariantOneDigit = 2;
inline constexpr int kVariantTwoDigits = 3;  // the published CNPJ rule
// Mode values of 100 or more write the computed digits instead of comparing them.
inline constexpr int kCheckDigitsWrite = 100;
inline constexpr int kCnpjBaseLength = 12;
inline constexpr int kCnpjMode = kVariantTwoDigits;

// The longest base CheckDigits accepts.
inline constexpr int kMaxCheckBase = 62;

// Computes one check digit over digits[0..count) and stores it at digits[count] (digits must
// hold count + 1 characters). Returns the weighted sum (0 or more), or -1 when a character is
// not a decimal digit or the span is too short. With a negative variant nothing is stored and the
// result is 1 when the sum is positive, 0 otherwise.
int CheckDigit(std::span<char> digits, int count, int variant);

// text holds a base of base_length digits followed by its check digits (one or two by the
// variant). Returns 1 when the check digits are right (compare mode) or have been written
// (write mode, mode >= 100); 0 when they differ or a weighted sum is 0; -1 when a character of a
// computation is not a decimal digit, or when base_length is not 1..kMaxCheckBase or text is too
// short for the base and its check digits. Compare mode never changes text.
[[nodiscard]] int CheckDigits(std::span<char> text, int base_length, int mode);

}  // namespace vxfer
