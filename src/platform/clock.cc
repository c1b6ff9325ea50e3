// The system clock and sleeps over POSIX.
#include "platform/clock.h"

#include <time.h>

#include "util/time_stamp.h"

namespace vxfer::platform {

std::int64_t NowUnixSeconds() { return NowUnixTime().seconds; }

UnixTime NowUnixTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Dividing nanoseconds by 1000000 drops the fraction, so 999999999 ns gives 999 and the
  // milliseconds never reach 1000.
  return UnixTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000)};
}

UtcTime NowUtc() {
  // Seconds and milliseconds come from one clock reading, so they cannot fall on different sides
  // of a second's change.
  const UnixTime now = NowUnixTime();
  const time_t t = static_cast<time_t>(now.seconds);
  tm tm{};
  gmtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return UtcTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                 tm.tm_min,         tm.tm_sec,     now.milliseconds};
}

std::int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMillis(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the unslept time in ts, so the loop sleeps just the
  // rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

std::tm LocalTime(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void CurrentTimeStamp(std::span<char> out, std::int64_t* seconds, int flags, int width) {
  // Read once, so the stored seconds and the formatted text agree.
  const std::int64_t now = NowUnixSeconds();
  if (seconds != nullptr) *seconds = now;
  if (!out.empty()) FormatTime(out, LocalTime(now), flags, width);
}

}  // namespace vxfer::platform
