// Wrong passwords in a row lock an operator for a while: after `failures` of them, each further
// one locks the operator's logons for a delay that starts at `delay_ms` and doubles, up to
// `lock_ms`. While locked a logon is refused as a wrong password without the password being
// looked at, so guessing costs time whatever the guess. A right password ends the count.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vxfer::server {

class LogonThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  LogonThrottle(int failures, int delay_ms, int lock_ms)
      : failures_(failures), delay_ms_(delay_ms), lock_ms_(lock_ms) {}

  // Milliseconds the operator's logons stay locked (0: a logon may be checked now).
  std::int64_t LockedMs(const std::string& key, Clock::time_point now = Clock::now());
  // Counts a wrong password; the lock it starts, in milliseconds (0: none yet).
  std::int64_t Failed(const std::string& key, Clock::time_point now = Clock::now());
  void Succeeded(const std::string& key);

 private:
  struct State {
    int failures = 0;
    Clock::time_point locked_until{};
  };

  const int failures_;
  const int delay_ms_;
  const int lock_ms_;
  std::mutex mutex_;
  std::map<std::string, State> states_;
};

}  // namespace vxfer::server
