// Modulo-11 check digits: the variants, both modes, and the CNPJ rule against an outside oracle.
#include "outgoing/check_digits.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/command_lookup.h"
#include "support/shell.h"

namespace vxfer {
namespace {

int Check(std::string text, int base, int mode) { return CheckDigits(text, base, mode); }

struct CompareCase {
  const char* text;
  int base;
  int mode;
  int expected;
};

TEST(CheckDigitsTest, CompareModeFollowsEachVariant) {
  const CompareCase cases[] = {
      {"11222333000181", 12, 3, 1},       // a good CNPJ
      {"11222333000182", 12, 3, 0},       // second digit wrong
      {"11222333000191", 12, 3, 0},       // first digit wrong
      {"00000000000191", 12, 3, 1},       // a tiny but nonzero sum
      {"00000000000000", 12, 3, 0},       // zero sum: refused though the formula gives 00
      {"11.222.333/0001-81", 12, 3, -1},  // punctuation enters the computation
      {"1122233300018A", 12, 3, 0},       // a letter in a check position only compares
      {"A1222333000181", 12, 3, -1},      // a letter in the base
      {"123455", 5, 0, 1},                // one digit, variant 0
      {"123456", 5, 0, 0},
      {"123455", 5, 2, 1},             // variant 2 agrees when the remainder is not 1
      {"11222333000181", 12, 103, 1},  // write mode also reports 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.text, c.base, c.mode), c.expected) << c.text << " mode " << c.mode;
  }
}

TEST(CheckDigitsTest, RemainderOneGivesXOnlyInVariantZero) {
  // 5 weighted by 2 is 10: remainder 10, digit 1. 1 weighted by 2 is 2, remainder 2, digit 9.
  // 6 weighted by 2 is 12: remainder 1, so X in variant 0 and 0 in variant 2.
  std::string x = "6?";
  EXPECT_EQ(CheckDigit(x, 1, 0), 12);
  EXPECT_EQ(x, "6X");
  std::string zero = "6?";
  EXPECT_EQ(CheckDigit(zero, 1, 2), 12);
  EXPECT_EQ(zero, "60");
  EXPECT_EQ(Check("6X", 1, 0), 1);
  EXPECT_EQ(Check("60", 1, 2), 1);
}

TEST(CheckDigitsTest, VariantOneKeepsRaisingTheWeights) {
  // Ten ones: cycling weights 2..9,2,3 sum to 49; rising weights 2..11 sum to 65.
  std::string cycling = "1111111111?";
  std::string rising = "1111111111?";
  EXPECT_EQ(CheckDigit(cycling, 10, 3), 49);
  EXPECT_EQ(CheckDigit(rising, 10, 1), 65);
  EXPECT_EQ(cycling[10], '6');  // 49 mod 11 = 5
  EXPECT_EQ(rising[10], '1');   // 65 mod 11 = 10
}

TEST(CheckDigitsTest, SingleBaseOfTheRule) {
  std::string text = "12345?";
  EXPECT_EQ(CheckDigit(text, 5, 0), 50);
  EXPECT_EQ(text, "123455");
}

TEST(CheckDigitsTest, NegativeVariantStoresNothing) {
  std::string text = "12345?";
  EXPECT_EQ(CheckDigit(text, 5, -1), 1);
  EXPECT_EQ(text, "12345?");
  std::string zeros = "000?";
  EXPECT_EQ(CheckDigit(zeros, 3, -1), 0);
}

TEST(CheckDigitsTest, CompareModeNeverChangesTheText) {
  std::string text = "11222333000182";
  EXPECT_EQ(CheckDigits(text, 12, 3), 0);
  EXPECT_EQ(text, "11222333000182");
}

TEST(CheckDigitsTest, WriteModeWritesTheCheckDigits) {
  std::string text = "112223330001??";
  EXPECT_EQ(CheckDigits(text, 12, 103), 1);
  EXPECT_EQ(text, "11222333000181");
  std::string one = "12345-";
  EXPECT_EQ(CheckDigits(one, 5, 100), 1);
  EXPECT_EQ(one, "123455");
  std::string refused = "000000000000ab";
  EXPECT_EQ(CheckDigits(refused, 12, 103), 0);
  EXPECT_EQ(refused, "000000000000ab");  // nothing written when a sum is 0
}

TEST(CheckDigitsTest, LengthsOutsideTheTextAreRefused) {
  std::string short_text = "1122233300018";  // 13 characters: no room for two check digits
  EXPECT_EQ(CheckDigits(short_text, 12, 3), -1);
  EXPECT_EQ(CheckDigits(short_text, 0, 3), -1);
  std::string digit = "1";
  EXPECT_EQ(CheckDigit(digit, 1, 2), -1);  // no room for the digit
}

// ---- The outside oracle: @fnando/cnpj run with node (vendored under tests/oracle/cnpj). ----

TEST(CheckDigitsOracleTest, AgreesWithAnIndependentImplementation) {
  if (!testing::HaveCommand("node")) {
    GTEST_SKIP() << "node is not installed: the CNPJ oracle cannot run";
  }
  const std::string script = std::string(VXFER_SOURCE_DIR) + "/tests/oracle/cnpj/cnpj_oracle.js";
  int status = -1;
  const std::string output = testing::RunShell("node '" + script + "' 300 20240611", &status);
  ASSERT_EQ(status, 0) << output;
  std::istringstream lines(output);
  std::string cnpj;
  int accepted = 0;
  int checked = 0;
  int oracle_valid = 0;
  while (lines >> cnpj >> accepted) {
    ASSERT_EQ(cnpj.size(), 14u) << cnpj;
    ++checked;
    oracle_valid += accepted;
    EXPECT_EQ(Check(cnpj, 12, 3), accepted) << cnpj;
    if (accepted == 1) {
      std::string written = cnpj.substr(0, 12) + "??";
      EXPECT_EQ(CheckDigits(written, 12, 103), 1) << cnpj;
      EXPECT_EQ(written, cnpj);
    }
  }
  EXPECT_EQ(checked, 600) << "the oracle printed:\n" << output.substr(0, 400);
  EXPECT_EQ(oracle_valid, 300);
}

}  // namespace
}  // namespace vxfer
