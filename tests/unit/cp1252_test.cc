// Windows-1252 literals and conversions.
#include "util/cp1252.h"

#include <gtest/gtest.h>

namespace vxfer {
namespace {

// Compares the _cp literal and the run-time conversions between UTF-8 and Windows-1252 with byte
// values written out by hand.
TEST(Cp1252, LiteralIsConvertedAtCompileTime) {
  EXPECT_EQ(std::string("Vers\xE3o"), "Versão"_cp);
  EXPECT_EQ(std::string("Recep\xE7\xE3o \x80"), "Recepção €"_cp);
  EXPECT_EQ(std::string(""), ""_cp);
}

TEST(Cp1252, RoundTripKeepsEveryByte) {
  std::string all;
  // Starts at 1, leaving out the zero byte. Codes that Windows-1252 leaves undefined must survive
  // as well.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(all, Utf8ToCp1252(Cp1252ToUtf8(all)));
}

TEST(Cp1252, ToUtf8OfAccents) {
  EXPECT_EQ("não é", Cp1252ToUtf8("n\xE3o \xE9"));
  EXPECT_EQ("€“”", Cp1252ToUtf8("\x80\x93\x94"));
}

TEST(Cp1252, UnmappableAndBrokenUtf8BecomeQuestionMarks) {
  // Three bytes form one character, so one question mark comes out.
  EXPECT_EQ("a?b", Utf8ToCp1252("a\xE4\xB8\x80" "b"));  // U+4E00
  EXPECT_EQ("a?", Utf8ToCp1252("a\xC3"));                // cut sequence
}

}  // namespace
}  // namespace vxfer
