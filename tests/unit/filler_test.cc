// Filler bytes of the new-password field.
#include "routines/filler.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vxfer {
namespace {

TEST(MakeFiller, FollowsTheMultiplierAndModulus) {
  // From v = 1 with zero data: 16807, 282475249, then a product that wraps in 32 bits
  // (282475249 * 16807 reads as 1622647863 after the wrap and the remainder).
  std::array<char, 3> out{};
  const std::array<char, 3> zeros{};
  MakeFiller(out, 3, zeros, 0, 1);
  EXPECT_EQ(0xA7, static_cast<unsigned char>(out[0]));
  EXPECT_EQ(0xF1, static_cast<unsigned char>(out[1]));
  EXPECT_EQ(0x37, static_cast<unsigned char>(out[2]));
}

TEST(MakeFiller, DependsOnTimeAndPassword) {
  const std::string password = "SENHA123";
  std::array<char, 8> a{}, b{}, c{};
  MakeFiller(a, 8, password, 1700000000, 5);
  MakeFiller(b, 8, password, 1700000000, 6);
  MakeFiller(c, 8, std::string("SENHA124"), 1700000000, 5);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a[0], c[0]);  // the first seven bytes do not see the last password byte
}

TEST(MakeFiller, LengthRulesAndBounds) {
  std::string out(300, '#');
  MakeFiller(out, 0, std::string("x"), 5, 5);  // out-of-range length means 8
  EXPECT_EQ(std::string(292, '#'), out.substr(8));
  out.assign(300, '#');
  MakeFiller(out, 257, std::string("x"), 5, 5);
  EXPECT_EQ(std::string(292, '#'), out.substr(8));
  out.assign(300, '#');
  MakeFiller(out, 256, std::string("x"), 5, 5);
  EXPECT_EQ(std::string(44, '#'), out.substr(256));
  std::string small = "[..]";
  MakeFiller(std::span<char>(small.data() + 1, 2), 8, std::string("abcdefgh"), 5, 5);
  EXPECT_EQ('[', small[0]);
  EXPECT_EQ(']', small[3]);
}

}  // namespace
}  // namespace vxfer
