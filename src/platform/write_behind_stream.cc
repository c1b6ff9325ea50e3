// The stream writer on a thread of its own (platform/write_behind_stream.h).
#include "platform/write_behind_stream.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vxfer::platform {

WriteBehindStream::WriteBehindStream(int fd, std::int64_t offset, bool direct)
    : writer_(fd, offset, direct) {
  filling_.reserve(kPiece);
  handed_.reserve(kPiece);
  thread_ = std::thread([this]() { Run(); });
}

WriteBehindStream::~WriteBehindStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehindStream::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this]() { return stopping_ || !handed_.empty(); });
    if (handed_.empty()) return;
    lock.unlock();
    const bool written = error_ == 0 && writer_.Write(handed_.data(), handed_.size());
    const int error = errno != 0 ? errno : EIO;
    lock.lock();
    if (!written && error_ == 0) error_ = error;
    handed_.clear();
    changed_.notify_all();
  }
}

bool WriteBehindStream::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this]() { return handed_.empty(); });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  std::swap(filling_, handed_);
  filling_.clear();
  changed_.notify_all();
  return true;
}

bool WriteBehindStream::Write(const void* data, std::size_t count) {
  const auto* in = static_cast<const char*>(data);
  while (count > 0) {
    const std::size_t take = std::min(count, kPiece - filling_.size());
    filling_.insert(filling_.end(), in, in + take);
    in += take;
    count -= take;
    if (filling_.size() == kPiece && !HandOver()) return false;
  }
  return true;
}

bool WriteBehindStream::Finish() {
  if (!filling_.empty() && !HandOver()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this]() { return handed_.empty(); });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  // The thread waits for the next piece: the writer is this thread's now.
  return writer_.Finish();
}

}  // namespace vxfer::platform
