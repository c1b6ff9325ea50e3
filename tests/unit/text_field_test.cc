// Fixed-width text fields: copy, pad, trim, upper-case, and never a byte past the field.
#include "util/text_field.h"

#include <gtest/gtest.h>

#include <string>

namespace vxfer {
namespace {

struct CopyCase {
  const char* source;
  int count;
  int flags;
  std::string expected;  // bytes written into a field of '#' (count + 1 wide)
  int result;
};

class CopyFieldTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFieldTable, WritesTheFieldAndReturnsTheSignificantLength) {
  const CopyCase& c = GetParam();
  std::string dest(static_cast<std::size_t>(c.count) + 1, '#');
  const int result = CopyField(dest, c.source, c.count, c.flags);
  EXPECT_EQ(c.result, result) << c.source << " flags " << c.flags;
  EXPECT_EQ(c.expected, dest) << c.source << " flags " << c.flags;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CopyFieldTable,
    ::testing::Values(
        // 0x05: blank-filled to the width with a NUL at count.
        CopyCase{"abc", 8, 0x05, std::string("abc     ") + '\0', 3},
        // 0x01: the text and a NUL right after it.
        CopyCase{"abc", 8, 0x01, std::string("abc") + '\0' + "#####", 3},
        // 0x21: upper case, trailing blanks not counted, NUL after the last non-blank.
        CopyCase{"ab c  ", 8, 0x21, std::string("AB C") + '\0' + " ###", 4},
        // 0x04: a record field, no NUL.
        CopyCase{"xy", 5, 0x04, "xy   #", 2},
        // 0x24: upper-case record field; accented bytes untouched.
        CopyCase{"a\xE7o", 4, 0x24, "A\xE7O #", 3},
        // 0x06: zero fill.
        CopyCase{"12", 5, 0x06, "12000#", 2},
        // 0x09: count copies of the first character, NUL at count.
        CopyCase{"0xyz", 5, 0x09, std::string("00000") + '\0', 5},
        // A source longer than the field is cut.
        CopyCase{"abcdefgh", 3, 0x04, "abc#", 3},
        // 0x40: the first fill character ends the copy.
        CopyCase{"ab cd", 5, 0x44, "ab   #", 2},
        // 0x10: a NUL becomes a blank and the copy goes on (not counted as significant).
        CopyCase{"", 0, 0x04, "#", 0}));

TEST(CopyField, NulAsBlankGoesOn) {
  const std::string source("ab\0cd", 5);
  std::string dest(6, '#');
  EXPECT_EQ(5, CopyField(dest, source, 5, 0x10));
  EXPECT_EQ(std::string("ab cd#"), dest);
  std::string stop(6, '#');
  EXPECT_EQ(2, CopyField(stop, source, 5, 0x04));
  EXPECT_EQ(std::string("ab   #"), stop);
}

TEST(CopyField, NeverWritesPastTheDestination) {
  // A field of 4 bytes inside guard bytes: a count of 10 with pad and NUL must stay inside.
  std::string buffer = "[....]";
  std::span<char> field(buffer.data() + 1, 4);
  CopyField(field, "abcdefghij", 10, 0x05);
  EXPECT_EQ('[', buffer[0]);
  EXPECT_EQ(']', buffer[5]);
  EXPECT_EQ(std::string("abc") + '\0', buffer.substr(1, 4));
  CopyField(field, "xyz", 10, 0x0C);  // repeat mode without NUL fills exactly the field
  EXPECT_EQ("[xxxx]", buffer);
}

TEST(NormalizeField, AppliesTheRulesInPlace) {
  std::string text = "ab  " + std::string(4, '\0') + "#";
  // A NUL at 8 would fall outside the 8-byte span: the field is cut to 7 and the NUL goes at 7.
  EXPECT_EQ(2, NormalizeField(std::span<char>(text.data(), 8), 8, 0x25));
  EXPECT_EQ(std::string("AB     ") + '\0' + "#", text);
}

TEST(NormalizeField, TransientPaddingTo78) {
  std::string line(79, '\0');
  line.replace(0, 10, "0123456789");
  EXPECT_EQ(10, NormalizeField(line, 78, 0x05));
  EXPECT_EQ(std::string("0123456789") + std::string(68, ' ') + '\0', line);
}

TEST(AppendField, AppendsWithinTheCapacity) {
  std::array<char, 16> host{};
  CopyField(host, "server", 15, kFieldTerminate);
  EXPECT_EQ(11, AppendField(host, ", IP=", 5, kFieldTerminate));
  EXPECT_STREQ("server, IP=", host.data());
  // Only four more characters fit before the terminator.
  EXPECT_EQ(4, AppendField(host, "127.0.0.1", 9, kFieldTerminate | kFieldCountCopied));
  EXPECT_STREQ("server, IP=127.", host.data());
}

}  // namespace
}  // namespace vxfer
