// Escaping control bytes of wire text.
#include "stores/wire_text.h"

#include "util/hex.h"

namespace vxfer::server {
namespace {

// True when text holds "\xNN" at `at`.
bool EscapeAt(std::string_view text, std::size_t at) {
  // The length test comes first, so the three reads after the backslash never pass the end of the
  // text.
  return at + 3 < text.size() && text[at] == '\\' && text[at + 1] == 'x' &&
         HexValue(text[at + 2]) >= 0 && HexValue(text[at + 3]) >= 0;
}

void PutEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  AppendHexByte(out, byte);
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that letters above 0x7F don't turn negative and pass for control bytes.
    const auto byte = static_cast<unsigned char>(text[i]);
    // A literal \x41 in the text comes out as \x5cx41, which unescapes to a backslash followed by
    // x41.
    if (byte < 0x20 || byte == 0x7F || EscapeAt(text, i)) {
      PutEscaped(out, byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string UnescapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (EscapeAt(text, i)) {
      out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      // With the loop's own step this skips all four characters, so a decoded backslash is not
      // scanned again.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vxfer::server
