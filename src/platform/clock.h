// The system clock and sleeps.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>

namespace vxfer::platform {

// Seconds since 1970-01-01 00:00 UTC.
std::int64_t NowUnixSeconds();

// Seconds since 1970 and the milliseconds (0..999) of the current second.
struct UnixTime {
  std::int64_t seconds = 0;
  int milliseconds = 0;
};
UnixTime NowUnixTime();

// The current time broken down in UTC, to the millisecond.
struct UtcTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
UtcTime NowUtc();

// A monotonic clock in milliseconds, for measuring waits.
std::int64_t MonotonicMillis();

void SleepMillis(int milliseconds);

// The local time of `seconds` (since 1970-01-01 UTC), broken down by the system's time zone
// rules.
std::tm LocalTime(std::int64_t seconds);

// Reads the clock; stores the seconds when asked and, when out is not empty, formats them as
// FormatTime does (util/time_stamp.h) with the local time.
void CurrentTimeStamp(std::span<char> out, std::int64_t* seconds, int flags, int width);

}  // namespace vxfer::platform
