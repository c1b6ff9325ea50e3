// Fixed-width text fields.
#include "util/text_field.h"

#include <algorithm>
#include <cstring>

namespace vxfer {
namespace {

// The shared scan of CopyField and NormalizeField: copies source positions into dest until a
// rule ends the copy. Returns the significant length; *stop receives where the copy stopped.
int Scan(std::span<char> dest, std::string_view source, int count, int flags, int* stop) {
  const char fill = (flags & kFieldZeroFill) ? '0' : ' ';
  int significant = 0;
  int pos = 0;
  for (; pos < count; ++pos) {
    if (static_cast<std::size_t>(pos) >= source.size()) break;
    char c = source[static_cast<std::size_t>(pos)];
    // A blank made from a NUL must not extend the significant length, even under zero fill, where
    // it differs from the fill character.
    bool from_text = true;
    if (c == '\0') {
      if (!(flags & kFieldNulAsBlank)) break;
      c = ' ';
      from_text = false;
    } else if ((flags & kFieldStopAtFill) && c == fill) {
      break;
    }
    if (flags & kFieldUpper) c = ToUpperAscii(c);
    dest[static_cast<std::size_t>(pos)] = c;
    // Fill characters inside the text count once a later character follows them, trailing ones do
    // not: "AB  C " gives 5.
    if (from_text && c != fill) significant = pos + 1;
  }
  *stop = pos;
  return significant;
}

// The largest count that fits dest with the terminator the flags ask for.
int FitCount(std::size_t capacity, int count, int flags) {
  if (count < 0) count = 0;
  // One place is kept for the NUL; the test for 0 stops capacity - 1 from wrapping round to a huge
  // value.
  const std::size_t room = (flags & kFieldTerminate) ? (capacity == 0 ? 0 : capacity - 1) : capacity;
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), room));
}

// Expects a count already cut by FitCount, which is what keeps the NUL at position count inside
// dest.
void Finish(std::span<char> dest, int count, int flags, int stop, int significant) {
  const char fill = (flags & kFieldZeroFill) ? '0' : ' ';
  if (flags & kFieldPad) {
    std::fill(dest.begin() + stop, dest.begin() + count, fill);
  }
  if ((flags & kFieldTerminate) && !dest.empty()) {
    // Without padding or repeat the NUL goes after the significant text, so copied trailing fill
    // is cut off: "AB  " ends at position 2.
    const int at = (flags & (kFieldPad | kFieldRepeat)) ? count : significant;
    dest[static_cast<std::size_t>(at)] = '\0';
  }
}

}  // namespace

int CopyField(std::span<char> dest, std::string_view source, int count, int flags) {
  count = FitCount(dest.size(), count, flags);
  if (flags & kFieldRepeat) {
    // An empty source repeats NUL characters.
    const char c = source.empty() ? '\0' : source[0];
    std::fill(dest.begin(), dest.begin() + count, c);
    if ((flags & kFieldTerminate) && !dest.empty()) dest[static_cast<std::size_t>(count)] = '\0';
    return count;
  }
  int stop = 0;
  const int significant = Scan(dest, source, count, flags, &stop);
  Finish(dest, count, flags, stop, significant);
  return significant;
}

int NormalizeField(std::span<char> text, int count, int flags) {
  count = FitCount(text.size(), count, flags);
  int stop = 0;
  // This view covers the same memory as text. Scan reads each position before it writes that same
  // position, so working in place loses nothing.
  const std::string_view source(text.data(), static_cast<std::size_t>(count));
  const int significant = Scan(text, source, count, flags, &stop);
  // The scan has already run, so the result is the length of the old content although the field
  // now holds only fill characters.
  if (flags & kFieldRepeat) {
    const char fill = (flags & kFieldZeroFill) ? '0' : ' ';
    std::fill(text.begin(), text.begin() + count, fill);
    if ((flags & kFieldTerminate) && !text.empty()) text[static_cast<std::size_t>(count)] = '\0';
    return significant;
  }
  Finish(text, count, flags, stop, significant);
  return significant;
}

int AppendField(std::span<char> text, std::string_view source, int count, int flags) {
  const std::size_t length = strnlen(text.data(), text.size());
  // Without a NUL in the capacity there is no end to append at, so the text stays as it is and its
  // full size is returned, even with kFieldCountCopied.
  if (length >= text.size()) return static_cast<int>(length);  // not a terminated text
  // The copy starts on the old NUL and overwrites it; a new one is written only with
  // kFieldTerminate. Here count limits the added characters, not the total length.
  const int copied = CopyField(text.subspan(length), source, count, flags & ~kFieldCountCopied);
  if (flags & kFieldCountCopied) return copied;
  return static_cast<int>(length) + copied;
}

}  // namespace vxfer
