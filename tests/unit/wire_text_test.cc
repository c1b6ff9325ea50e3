// Wire text in the server's line-based files: control bytes never make or cut a line, a share's
// path reads as it was sent, and every escape of the result stands for one byte, so the text
// can be told back exactly (a sent "\x0a" is not a line end that was escaped).
#include "stores/wire_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vxfer::server {
namespace {

TEST(WireText, ControlBytesAreEscapedAndEveryTextCanBeToldBack) {
  using namespace std::string_literals;
  const struct {
    std::string sent;
    std::string written;
  } cases[] = {
      {"TRANSA1", "TRANSA1"},
      {"Conta\xe7\xe3o", "Conta\xe7\xe3o"},  // Windows-1252 letters kept
      {"*\noperator=54321/0001/OTHER\0tail"s, "*\\x0aoperator=54321/0001/OTHER\\x00tail"},
      {"a\rb\x1f\x7f", "a\\x0db\\x1f\\x7f"},
      // Backslashes of a share's path, and one at the end, read as they were sent.
      {"/dados/f.txt;\\\\SRV\\SHARE\\x\\", "/dados/f.txt;\\\\SRV\\SHARE\\x\\"},
      // A backslash that would read as an escape is itself escaped, whatever case its digits.
      {"X\\x0aFORGED", "X\\x5cx0aFORGED"},
      {"\\xAB\\xg1\\x1", "\\x5cxAB\\xg1\\x1"},
      // A kept backslash before a control byte, and an escaped one after another backslash.
      {"\\\n\\\\x41", "\\\\x0a\\\\x5cx41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string written = EscapeControlBytes(c.sent);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(written.find_first_of("\n\r"s + '\0'), std::string::npos);
    EXPECT_EQ(UnescapeControlBytes(written), c.sent);
  }
}

}  // namespace
}  // namespace vxfer::server
