// Windows-1252 texts: the program keeps every text in that code page; sources are UTF-8, so
// literals are converted at compile time ("Versão"_cp) and other texts at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxfer {

namespace cp1252_detail {

// The Windows-1252 byte of a Unicode code point, or -1 when the code page has none.
constexpr int ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  switch (cp) {
    case 0x20AC: return 0x80; case 0x201A: return 0x82; case 0x0192: return 0x83;
    case 0x201E: return 0x84; case 0x2026: return 0x85; case 0x2020: return 0x86;
    case 0x2021: return 0x87; case 0x02C6: return 0x88; case 0x2030: return 0x89;
    case 0x0160: return 0x8A; case 0x2039: return 0x8B; case 0x0152: return 0x8C;
    case 0x017D: return 0x8E; case 0x2018: return 0x91; case 0x2019: return 0x92;
    case 0x201C: return 0x93; case 0x201D: return 0x94; case 0x2022: return 0x95;
    case 0x2013: return 0x96; case 0x2014: return 0x97; case 0x02DC: return 0x98;
    case 0x2122: return 0x99; case 0x0161: return 0x9A; case 0x203A: return 0x9B;
    case 0x0153: return 0x9C; case 0x017E: return 0x9E; case 0x0178: return 0x9F;
    default: return -1;
  }
}

template <std::size_t N>
struct Utf8Literal {
  char chars[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
};

template <std::size_t N>
struct Converted {
  char data[N]{};
  std::size_t size = 0;
};

template <std::size_t N>
constexpr Converted<N> Convert(const Utf8Literal<N>& in) {
  Converted<N> out;
  std::size_t i = 0;
  while (i + 1 < N) {  // the last char is the literal's NUL
    const auto b = static_cast<unsigned char>(in.chars[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) { cp = b; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
    else { throw "literal is not valid UTF-8 or needs four bytes"; }
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(in.chars[i + k]);
      if ((c & 0xC0) != 0x80) throw "literal is not valid UTF-8";
      cp = (cp << 6) | (c & 0x3F);
    }
    const int byte = ByteOf(cp);
    if (byte < 0) throw "literal has a character outside Windows-1252";
    out.data[out.size++] = static_cast<char>(byte);
    i += static_cast<std::size_t>(extra) + 1;
  }
  out.data[out.size] = '\0';
  return out;
}

template <Utf8Literal S>
struct Holder {
  static constexpr Converted<sizeof(S.chars)> value = Convert(S);
};

}  // namespace cp1252_detail

// "texto"_cp: the literal's Windows-1252 bytes, NUL-terminated, with static storage.
template <cp1252_detail::Utf8Literal S>
constexpr const char* operator""_cp() {
  return cp1252_detail::Holder<S>::value.data;
}

// Run-time conversions. Characters without a Windows-1252 byte become '?'; bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D (unassigned in the code page) are carried as the code points of the same
// value, so a round trip never loses a byte.
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace vxfer
