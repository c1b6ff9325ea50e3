// Run-time conversions between Windows-1252 and UTF-8.
#include "util/cp1252.h"

#include <array>

namespace vxfer {
namespace {

// Code points of bytes 0x80..0x9F; the unassigned ones keep their own value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Handles code points up to 0xFFFF, which covers the whole table above. 0x20AC takes the
// three-byte form E2 82 AC.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // Only 0x80 to 0x9F need the table; the other bytes equal their code points.
    if (b >= 0x80 && b < 0xA0) {
      PutUtf8(out, kHighControls[b - 0x80]);
    } else {
      PutUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    std::size_t extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      // No four-byte character has a place in the code page, but decoding the sequence whole gives
      // one '?' instead of four.
      cp = b & 0x07;
      extra = 3;
    } else {
      out.push_back('?');
      ++i;
      continue;
    }
    bool valid = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= utf8.size()) { valid = false; break; }
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) { valid = false; break; }
      // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      // Moves on by one byte only, so a byte that broke the sequence is read afresh: E2 41 gives
      // "?A". A sequence cut off by the end of the text is handled the same way.
      ++i;
      continue;
    }
    i += extra + 1;
    int byte = cp1252_detail::ByteOf(cp);
    if (byte < 0) {
      // ByteOf has no answer for the unassigned bytes, but the table lists them under their own
      // value: code point 0x81 is found at index 1 and gives byte 0x81 again. Without this search
      // they would turn into '?' on the way back.
      for (std::size_t k = 0; k < kHighControls.size(); ++k) {
        if (kHighControls[k] == cp) byte = static_cast<int>(0x80 + k);
      }
    }
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

}  // namespace vxfer
