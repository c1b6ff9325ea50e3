// Locks after repeated wrong passwords.
#include "sessions/logon_throttle.h"

#include <algorithm>

namespace vxfer::server {

std::int64_t LogonThrottle::LockedMs(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(key);
  if (it == states_.end() || it->second.locked_until <= now) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second.locked_until - now)
      .count();
}

std::int64_t LogonThrottle::Failed(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  State& state = states_[key];
  ++state.failures;
  if (state.failures < failures_) return 0;
  // The first lock is delay_ms; each wrong password more doubles it, up to lock_ms.
  const int doublings = std::min(state.failures - failures_, 30);
  const std::int64_t ms =
      std::min<std::int64_t>(static_cast<std::int64_t>(delay_ms_) << doublings, lock_ms_);
  state.locked_until = now + std::chrono::milliseconds(ms);
  return ms;
}

void LogonThrottle::Succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  states_.erase(key);
}

}  // namespace vxfer::server
