// Files flushed on threads of their own (platform/flush_behind.h).
#include "platform/flush_behind.h"

#include <cerrno>

#include "platform/reception_file.h"

namespace vxfer::platform {

FlushBehind::~FlushBehind() {
  while (!under_way_.empty()) Settle();
}

void FlushBehind::Hand(UniqueFd file, std::string name) {
  while (under_way_.size() >= kInFlight) Settle();
  // The thread owns the descriptor it flushes and closes; nothing else of the caller's.
  auto flush = [file = std::move(file)]() mutable {
    if (!FlushFile(file.get())) return errno != 0 ? errno : EIO;
    if (!file.Reset()) return errno != 0 ? errno : EIO;
    return 0;
  };
  under_way_.push_back({std::move(name), std::async(std::launch::async, std::move(flush))});
}

void FlushBehind::Settle() {
  Flush oldest = std::move(under_way_.front());
  under_way_.erase(under_way_.begin());
  const int error = oldest.error.get();
  if (error != 0 && error_ == 0) {
    error_ = error;
    failed_ = std::move(oldest.name);
  }
}

bool FlushBehind::Wait(std::string* failed) {
  while (!under_way_.empty()) Settle();
  if (error_ == 0) return true;
  if (failed != nullptr) *failed = failed_;
  errno = error_;
  return false;
}

}  // namespace vxfer::platform
