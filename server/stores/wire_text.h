// Text that came over the wire, made safe to write into the server's line-based files (meta,
// the session log): a control byte there would end a line early, forge a line of its own, or cut
// it (NUL).
#pragma once

#include <string>
#include <string_view>

namespace vxfer::server {

// The text with each control byte (0x00 to 0x1F, 0x7F) written as "\xNN" (two lower-case hex
// digits); every other byte, Windows-1252 letters included, is kept as it is. A backslash is
// kept too (a share's path reads as it was sent), except where the text itself goes on with
// "x" and two hex digits: that one is written "\x5c", so that every "\xNN" of the result stands
// for one byte and the text can be told back exactly (UnescapeControlBytes).
std::string EscapeControlBytes(std::string_view text);

// The text EscapeControlBytes was given: each "\xNN" (hex digits of either case) back to its
// byte, everything else as it is.
std::string UnescapeControlBytes(std::string_view text);

}  // namespace vxfer::server
