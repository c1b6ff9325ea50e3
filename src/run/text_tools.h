// Two small text tools of the argument collection that other readers reuse: the first line of a
// text file, and a line split into tokens.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace vxfer {

// Reads the first line of a text file into buffer.
// limit <= 0: buffer holds a NUL-terminated file name; the file is opened (its handle stored in
// *slot; -2 when it cannot be opened) and the limit becomes -limit (0: return 0, file open).
// limit > 0: reads from the file already in *slot.
// Returns -1 when the file ends before a line feed, -limit when the line is longer than limit,
// otherwise stores the line (trailing blanks included) and a NUL and returns its length without
// trailing blanks. CR LF and LF both end a line. The caller closes *slot. At most limit + 1
// bytes of buffer are written (the limit is cut to fit).
int ReadFirstLine(std::FILE** slot, std::span<char> buffer, int limit);

// Splits text[0..length) in place into at most tokens.size() tokens (length 0: up to the first
// NUL or the end of the span). Leading blanks of the text are skipped; a separator outside quotes
// ends a token (two in a row give an empty token, a final separator an empty last token); a
// quote opening a token protects separators up to a quote followed by a separator or the end;
// a quote followed by a separator or the end is dropped; with a separator other than a blank,
// blanks before a token are skipped. A token's text ends at a NUL inside it. Returns the count.
int SplitTokens(std::span<char> text, int length, std::span<std::string_view> tokens,
                char separator);

}  // namespace vxfer
