// Hexadecimal digits in lower case, the one form every stored or logged byte value takes here
// (digests, key material, escaped wire bytes).
#pragma once

#include <string>

namespace vxfer {

// The value of one hexadecimal digit (either case), or -1 when c is not one.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the two lower-case digits of byte.
inline void AppendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace vxfer
