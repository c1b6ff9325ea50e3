// The system clock of the Windows program.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vxfer::platform {
namespace {

// NowUnixTime is read between two readings of the C runtime's clock, so its seconds must lie from
// before to after inclusive, even when a second turns during the test.
TEST(ClockWindows, UnixTimeAgreesWithTheCRuntimeAndUtcBreakdown) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const UnixTime now = NowUnixTime();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, after);
  EXPECT_GE(now.milliseconds, 0);
  EXPECT_LT(now.milliseconds, 1000);

  const UtcTime utc = NowUtc();
  // This is a separate, later reading than NowUtc, so only the date is compared and not the time
  // of day.
  const std::time_t t = static_cast<std::time_t>(NowUnixSeconds());
  const std::tm* expected = std::gmtime(&t);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(utc.year, expected->tm_year + 1900);
  EXPECT_EQ(utc.month, expected->tm_mon + 1);
  EXPECT_EQ(utc.day, expected->tm_mday);
}

TEST(ClockWindows, SleepAdvancesTheMonotonicClock) {
  const std::int64_t start = MonotonicMillis();
  SleepMillis(50);
  // The 5 ms below the 50 asked for leave room for a coarse clock tick.
  EXPECT_GE(MonotonicMillis() - start, 45);
  SleepMillis(0);
  SleepMillis(-5);  // nothing to wait for
}

}  // namespace
}  // namespace vxfer::platform
