// The system clock and sleeps over the Windows API.
#include <windows.h>

#include "platform/clock.h"
#include "util/time_stamp.h"

namespace vxfer::platform {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;

std::int64_t Now100nsSinceUnixEpoch() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  // FILETIME holds two 32-bit halves; the union joins them into one 64-bit count.
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  return static_cast<std::int64_t>(t.QuadPart) - kUnixEpochIn100ns;
}

}  // namespace

std::int64_t NowUnixSeconds() { return NowUnixTime().seconds; }

UnixTime NowUnixTime() {
  // A millisecond is 10000 intervals of 100 ns; 1700000000123 ms then splits into 1700000000 s and
  // 123 ms.
  const std::int64_t ms = Now100nsSinceUnixEpoch() / 10000;
  return UnixTime{ms / 1000, static_cast<int>(ms % 1000)};
}

UtcTime NowUtc() {
  SYSTEMTIME st{};
  GetSystemTime(&st);
  // SYSTEMTIME already has the full year and months from 1, so nothing is adjusted.
  return UtcTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

std::int64_t MonotonicMillis() {
  // The performance counter, not the tick count: ticks come in steps of up to 16 ms.
  static const std::int64_t frequency = [] {
    // The counter's frequency is fixed while the system runs, so it is asked for once.
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Whole seconds and the remainder are scaled apart, so that multiplying the full count by 1000
  // cannot overflow. At 10000000 ticks a second, 25000000 ticks give 2000 + 500 = 2500 ms.
  return static_cast<std::int64_t>(now.QuadPart / frequency * 1000 +
                                   now.QuadPart % frequency * 1000 / frequency);
}

void SleepMillis(int milliseconds) {
  // Without the test, -1 would turn into INFINITE as a DWORD and never wake.
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

std::tm LocalTime(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  // The result comes first here, the reverse of POSIX localtime_r.
  localtime_s(&local, &t);
  return local;
}

void CurrentTimeStamp(std::span<char> out, std::int64_t* seconds, int flags, int width) {
  const std::int64_t now = NowUnixSeconds();
  if (seconds != nullptr) *seconds = now;
  if (!out.empty()) FormatTime(out, LocalTime(now), flags, width);
}

}  // namespace vxfer::platform
