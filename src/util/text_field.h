// Fixed-width text fields: copy, pad, trim and upper-case a field in one pass. Record fields
// carry no terminator; every operation writes only inside the destination it is given.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vxfer {

// Flag bits of CopyField, NormalizeField and AppendField.
inline constexpr int kFieldTerminate = 0x01;  // NUL at `count` (with 0x04/0x08) or after the text
inline constexpr int kFieldZeroFill = 0x02;   // fill character '0' instead of a blank
inline constexpr int kFieldPad = 0x04;        // fill the rest of the field
inline constexpr int kFieldRepeat = 0x08;     // the field is `count` copies of one character
inline constexpr int kFieldNulAsBlank = 0x10; // a NUL in the source becomes a blank, copy goes on
inline constexpr int kFieldUpper = 0x20;      // a..z to upper case (nothing else changes)
inline constexpr int kFieldStopAtFill = 0x40; // the first fill character in the source ends it
inline constexpr int kFieldCountCopied = 0x80;// AppendField: return the count copied

// Copies at most `count` characters of source into dest under the flags and returns the
// significant length: the position after the last stored character that came from a non-NUL
// source character and differs from the fill character. The source ends at its first NUL (unless
// 0x10) or at the end of the view. Nothing is written beyond dest: a count that does not fit
// (with its terminator) is cut to dest's size.
int CopyField(std::span<char> dest, std::string_view source, int count, int flags);

// The same rules applied in place to the first `count` characters of text (0x08 fills the whole
// field with the fill character). Returns the significant length.
int NormalizeField(std::span<char> text, int count, int flags);

// CopyField into the end of the NUL-terminated text held in `text` (its capacity is text.size()).
// Returns the count copied with 0x80, otherwise the new total length.
int AppendField(std::span<char> text, std::string_view source, int count, int flags);

// Convenience: a record field blank-filled to its width (flags 0x04), or upper-cased (0x24).
inline void PutField(std::span<char> field, std::string_view value) {
  CopyField(field, value, static_cast<int>(field.size()), kFieldPad);
}
inline void PutUpperField(std::span<char> field, std::string_view value) {
  CopyField(field, value, static_cast<int>(field.size()), kFieldPad | kFieldUpper);
}

// Upper-cases ASCII a..z only.
inline char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Text that came from outside (a server's reply): every control byte (below 0x20, and 0x7F)
// becomes a '?', so that it can neither move the cursor, clear the terminal nor split a line of
// the log or of a file it is written to.
inline constexpr char kControlReplacement = '?';
inline std::string WithoutControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = kControlReplacement;
  }
  return out;
}

// True when every character of text is a decimal digit (and there is at least one).
inline bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The text without its trailing blanks.
inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace vxfer
