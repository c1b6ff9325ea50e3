// Decimal numbers in text: parsing over a fixed or an open width, fixed-width digit fields and
// edit masks, and a digit field stepped like an odometer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vxfer {

// Parses a decimal number. count >= 0: exactly that many characters, and any character that is
// not a digit (a NUL, or a position past the end of the view, included) makes the result -1;
// a '-' at position 0 makes it negative. count < 0: open width, the walk ends at the first
// character that is not a digit. The walk also ends when the value overflows.
std::int32_t ParseDecimal(std::string_view text, int count);
std::int64_t ParseDecimal64(std::string_view text, int count);

// Steps the digit field text[0..count) by one from the right: '9' becomes '0' with a carry,
// '.', ',', '/' and '-' are passed over, any other character becomes the next character code.
// Returns the position + 1 of the character incremented, 0 when every digit carried over
// (the field now reads all zeros), -1 when count <= 0. Never touches text beyond its size.
int IncrementDigits(std::span<char> text, int count);

// Writes value into dest as `count` digits with leading zeros (no mask), or through an edit mask.
// No NUL is written. count is at most 13 (19 for the 64-bit form); with a mask and count 0 the
// count is the mask's number of digit positions. Nothing is written beyond dest.
void FormatDecimal(std::span<char> dest, std::int32_t value, const char* mask, int count);
void FormatDecimal64(std::span<char> dest, std::int64_t value, const char* mask, int count);

// Edits a digit source through a mask: '9' a digit (significant from here on), 'Z' a digit or a
// blank before the first significant digit, '*' the same with '*', '-' first a floating sign,
// '-' last the sign position, anything else an insertion character. Writes strlen(mask)
// characters (at most dest.size()).
void ApplyEditMask(std::span<char> dest, std::string_view digits, const char* mask, bool negative);

}  // namespace vxfer
