// Decimal parsing, digit fields, edit masks and the odometer.
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace vxfer {
namespace {

// Checks decimal numbers in fixed-width text: parsing with a count, adding one to a digit field in
// place, zero-filled output and output through an edit mask. Each parsing row goes through both
// the 32-bit and the 64-bit parser, which must agree. The output tests prepare the destination
// beforehand, so that the expected text also shows which bytes stayed untouched.
struct ParseCase {
  std::string text;
  int count;
  std::int32_t expected;
};

class ParseDecimalTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDecimalTable, Parses) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(c.expected, ParseDecimal(c.text, c.count)) << "'" << c.text << "' count " << c.count;
  EXPECT_EQ(c.expected, ParseDecimal64(c.text, c.count)) << "'" << c.text << "' count " << c.count;
}

// With count -1 the walk ends at the first character that is not a digit, so "12a" gives 12. With
// a count, the characters it covers must all belong to the number, so "12a" with 3 gives -1. A '-'
// is a sign only in front: "4-5" gives 4 or -1. A leading blank is not skipped.
INSTANTIATE_TEST_SUITE_P(
    Widths, ParseDecimalTable,
    ::testing::Values(ParseCase{"00000042", 8, 42}, ParseCase{"1234567", 8, -1},  // NUL inside
                      ParseCase{"12a", 3, -1}, ParseCase{"12a", -1, 12}, ParseCase{"", -1, 0},
                      ParseCase{"", 0, 0}, ParseCase{"-", -1, 0}, ParseCase{"-35", -1, -35},
                      ParseCase{"-35", 3, -35}, ParseCase{"4-5", -1, 4}, ParseCase{"4-5", 3, -1},
                      ParseCase{"8192xyz", -1, 8192}, ParseCase{" 12", -1, 0},
                      ParseCase{"0099", 2, 0}, ParseCase{"123456789", 4, 1234}));

TEST(ParseDecimal, StopsOnOverflow) {
  // The walk stops as soon as the value no longer fits: no undefined arithmetic.
  EXPECT_LT(ParseDecimal("99999999999999999999", -1), 0);
  // The largest 32-bit value still parses exactly; the overflow stop must not come one step early.
  EXPECT_EQ(2147483647, ParseDecimal("2147483647", -1));
  EXPECT_EQ(999999999999LL, ParseDecimal64("999999999999", 12));
}

TEST(IncrementDigits, CarriesLikeAnOdometer) {
  std::string a = "0099";
  // The result is the position, counted from 1 at the left, of the digit that took the carry: the
  // second digit of 0099 goes from 0 to 1. A result of 0 means the carry ran out of the field.
  EXPECT_EQ(2, IncrementDigits(a, 4));
  EXPECT_EQ("0100", a);
  std::string b = "9999";
  EXPECT_EQ(0, IncrementDigits(b, 4));
  EXPECT_EQ("0000", b);
  std::string c = "1.9/9";  // separators are passed over by the carry
  EXPECT_EQ(1, IncrementDigits(c, 5));
  EXPECT_EQ("2.0/0", c);
  std::string d = "00";
  // A count of 0 changes nothing, which the "01" after the next call confirms.
  EXPECT_EQ(-1, IncrementDigits(d, 0));
  EXPECT_EQ(2, IncrementDigits(std::span<char>(d.data(), 2), 50));  // count cut to the field
  EXPECT_EQ("01", d);
}

TEST(FormatDecimal, FixedDigitFields) {
  std::string out(10, '#');
  FormatDecimal(out, 42, nullptr, 8);
  EXPECT_EQ("00000042##", out);
  out.assign(10, '#');
  // A number wider than the count keeps its last digits: 123456789 in 4 gives 6789.
  FormatDecimal(out, 123456789, nullptr, 4);
  EXPECT_EQ("6789######", out);
  out.assign(10, '#');
  // Without a mask the sign is dropped.
  FormatDecimal(out, -5, nullptr, 3);
  EXPECT_EQ("005#######", out);
  out.assign(14, '#');
  FormatDecimal(out, 1, nullptr, 20);  // beyond 13 digits: cut to 13
  EXPECT_EQ("0000000000001#", out);
  std::string wide(20, '#');
  FormatDecimal64(wide, 5000000, nullptr, 12);
  EXPECT_EQ("000005000000########", wide);
}

TEST(FormatDecimal, NeverWritesPastTheDestination) {
  std::string buffer = "[...]";
  // Here the digits on the right are lost, unlike with a small count: the 8-digit text is written
  // from the left until the field is full.
  FormatDecimal(std::span<char>(buffer.data() + 1, 3), 12345678, nullptr, 8);
  EXPECT_EQ("[123]", buffer);  // the edit stops at the end of the 3-byte field
}

struct MaskCase {
  std::int64_t value;
  const char* mask;
  std::string expected;
};

class EditMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(EditMaskTable, Edits) {
  const MaskCase& c = GetParam();
  // The mask sets the width of the result, one character for each of its own; the count passed
  // with it is 0.
  std::string out(std::string(c.mask).size(), '#');
  FormatDecimal64(out, c.value, c.mask, 0);
  EXPECT_EQ(c.expected, out) << c.value << " mask " << c.mask;
}

// Z blanks a leading zero, '*' fills it with a star and 9 shows the digit even when it is 0. A
// separator ahead of the first digit shown is blanked too: 12 under Z.ZZ9 gives three blanks and
// 12.
INSTANTIATE_TEST_SUITE_P(
    Masks, EditMaskTable,
    ::testing::Values(MaskCase{42, "ZZZZ9", "   42"}, MaskCase{0, "ZZZZ9", "    0"},
                      MaskCase{0, "ZZZZZ", "     "}, MaskCase{7, "***9", "***7"},
                      MaskCase{1234, "Z.ZZ9", "1.234"}, MaskCase{12, "Z.ZZ9", "   12"},
                      MaskCase{-12, "ZZ9-", " 12-"}, MaskCase{12, "ZZ9-", " 12 "},
                      MaskCase{-12, "-ZZ9", " -12"}, MaskCase{-5, "--9", " -5"},
                      MaskCase{-12, "---9", "1--2"},  // inner '-' are insertion characters
                      MaskCase{250101, "99/99/99", "25/01/01"}));

}  // namespace
}  // namespace vxfer
