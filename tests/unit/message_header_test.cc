// The message header both ends write: four little-endian words, negative values included, and
// read back as written.
#include "wire/message_header.h"

#include <gtest/gtest.h>

#include <string>

namespace vxfer {
namespace {

// Checks the header in both directions against bytes written out by hand, so that an error made
// alike in encoding and decoding cannot cancel itself out.
struct HeaderCase {
  MessageHeader header;
  // Built with an explicit length of 16, since the zero bytes would otherwise end the string
  // early.
  std::string bytes;
};

class MessageHeaderBytes : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MessageHeaderBytes, EncodesAndDecodes) {
  const HeaderCase& c = GetParam();
  // Filled with a non-zero byte so that a zero the encoder failed to write shows up.
  std::string out(fmt::kHeaderSize, '\x5A');
  EncodeMessageHeader(c.header, out.data());
  EXPECT_EQ(c.bytes, out);
  const MessageHeader back = DecodeMessageHeader(c.bytes.data());
  EXPECT_EQ(c.header.number, back.number);
  EXPECT_EQ(c.header.code, back.code);
  EXPECT_EQ(c.header.length, back.length);
  EXPECT_EQ(c.header.code2, back.code2);
}

// 0x01020304 must come out as 04 03 02 01, and -2 as FE FF FF FF.
INSTANTIATE_TEST_SUITE_P(
    Headers, MessageHeaderBytes,
    ::testing::Values(
        HeaderCase{{1, 0, 16, 0}, std::string("\x01\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0", 16)},
        HeaderCase{{110, 7, 0x01020304, 99},
                   std::string("\x6E\0\0\0\x07\0\0\0\x04\x03\x02\x01\x63\0\0\0", 16)},
        HeaderCase{{-1, -2, 0x7FFFFFFF, INT32_MIN},
                   std::string("\xFF\xFF\xFF\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x7F\0\0\0\x80", 16)}));

}  // namespace
}  // namespace vxfer
