// The live progress line: its text, when it is drawn, and that it leaves nothing behind.
#include "run/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vxfer {
namespace {

// 256 MiB in 2000 ms is 128 MiB/s, so the other 768 MiB need 6 s. The time left does not come from
// the rounded rate: 10 bytes in 600 s shows 0 B/s, yet the remaining 990 take 59400 s, shown as
// 990:00.
TEST(ProgressLine, TextShowsBytesPercentRateAndTimeLeft) {
  struct Case {
    // A done count above the total is shown as the total.
    std::uint64_t done, total;
    std::int64_t elapsed_ms;
    const char* expected;
  };
  const Case cases[] = {
      {0, 1024, 0, "Enviando  0 B / 1.0 KiB    0%"},
      {512, 1024, 100, "Enviando  512 B / 1.0 KiB   50%"},  // too early for a rate
      {256ull << 20, 1ull << 30, 2000,
       "Enviando  256.0 MiB / 1.0 GiB   25%  128.0 MiB/s  faltam 0:06"},
      {1ull << 30, 1ull << 30, 8000, "Enviando  1.0 GiB / 1.0 GiB  100%  128.0 MiB/s  faltam 0:00"},
      {10, 1000, 600000, "Enviando  10 B / 1000 B    1%  0 B/s  faltam 990:00"},
      {5, 0, 1000, "Enviando  0 B / 0 B  100%"},  // nothing to do is done
      {2000, 1000, 1000, "Enviando  1000 B / 1000 B  100%  1000 B/s  faltam 0:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, FormatProgress("Enviando", c.done, c.total, c.elapsed_ms));
  }
  // An overlong label is cut to the fixed width; a line that wrapped could not be erased with a
  // single carriage return.
  const std::string long_text = FormatProgress(std::string(100, 'x'), 1, 2, 1000);
  EXPECT_EQ(kProgressWidth, long_text.size());
}

// Drawing goes to a temporary file and time comes from now_, so tests move the clock by hand
// instead of sleeping.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override { out_ = std::tmpfile(); }
  void TearDown() override { std::fclose(out_); }
  // Returns everything written since the test began. Reading up to the end of the file leaves the
  // position there, so later drawing is appended.
  std::string Written() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    for (int c; (c = std::fgetc(out_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  ProgressLine Line(bool shown) {
    // The lambda reads now_ at each call, so a change made after construction is seen.
    return ProgressLine(out_, shown, [this] { return now_; });
  }

  std::FILE* out_ = nullptr;
  std::int64_t now_ = 1000;
};

// One millisecond short of the interval draws nothing; at exactly the interval the newest count,
// 300, is drawn and the skipped 100 and 200 never appear.
TEST_F(ProgressLineTest, DrawnAtOnceThenAtMostEveryRedrawInterval) {
  ProgressLine line = Line(true);
  line.Begin("Enviando", 1000);
  // The carriage return goes back to the first column and the escape sequence clears what a longer
  // earlier text left.
  EXPECT_EQ("\rEnviando  0 B / 1000 B    0%\033[K", Written());
  line.Advance(100);  // no time has passed
  now_ += kProgressRedrawMs - 1;
  line.Advance(200);
  EXPECT_EQ("\rEnviando  0 B / 1000 B    0%\033[K", Written());
  now_ += 1;
  line.Advance(300);
  EXPECT_EQ("\rEnviando  0 B / 1000 B    0%\033[K\rEnviando  300 B / 1000 B   30%\033[K",
            Written());
  EXPECT_TRUE(line.visible());
}

// Erase only hides the line, so a later Advance may draw it again; after End, Advance draws
// nothing.
TEST_F(ProgressLineTest, ErasedBeforeOtherOutputAndWhenTheWorkEnds) {
  ProgressLine line = Line(true);
  line.Begin("Enviando", 1000);
  line.Erase();
  EXPECT_FALSE(line.visible());
  line.Erase();  // once is enough
  const std::string once = Written();
  EXPECT_EQ("\rEnviando  0 B / 1000 B    0%\033[K\r\033[K", once);
  now_ += kProgressRedrawMs;
  line.Advance(500);  // drawn again
  EXPECT_TRUE(line.visible());
  line.End();
  EXPECT_FALSE(line.visible());
  EXPECT_EQ(once + "\rEnviando  500 B / 1000 B   50%\033[K\r\033[K", Written());
  now_ += kProgressRedrawMs;
  line.Advance(600);  // ended: nothing more
  line.Erase();
  EXPECT_EQ(once + "\rEnviando  500 B / 1000 B   50%\033[K\r\033[K", Written());
}

TEST_F(ProgressLineTest, NothingAtAllWhenNotShown) {
  ProgressLine line = Line(false);
  line.Begin("Enviando", 1000);
  // Well past the interval, so the empty output cannot be due to timing.
  now_ += 10 * kProgressRedrawMs;
  line.Advance(500);
  line.End();
  EXPECT_FALSE(line.visible());
  EXPECT_EQ("", Written());
}

}  // namespace
}  // namespace vxfer
