// The stream writer on a thread of its own (platform/write_behind_stream.h).
#include "platform/write_behind_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace vxfer::platform {
namespace {

constexpr std::align_val_t kPieceAlignment{StreamWriter::kAlignment};

char* NewPiece() {
  return static_cast<char*>(::operator new[](WriteBehindStream::kPiece, kPieceAlignment));
}

}  // namespace

// The alignment must match NewPiece's, since plain delete[] may not release over-aligned memory.
void WriteBehindStream::PieceFree::operator()(char* p) const {
  ::operator delete[](p, kPieceAlignment);
}

WriteBehindStream::WriteBehindStream(int fd, std::int64_t offset, bool direct)
    : writer_(fd, offset, direct), filling_(NewPiece()), handed_(NewPiece()) {
  thread_ = std::thread([this]() { Run(); });
}

WriteBehindStream::~WriteBehindStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that Run cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehindStream::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this]() { return stopping_ || handed_size_ != 0; });
    // A piece handed over before the stop is still written; the thread ends only when none is
    // left.
    if (handed_size_ == 0) return;
    // Writing without the lock lets the caller fill the other piece meanwhile; handed_ stays put
    // because HandOver swaps only when handed_size_ is 0.
    lock.unlock();
    const bool written = error_ == 0 && writer_.Write(handed_.get(), handed_size_);
    // Taken before locking, which could change errno; EIO replaces 0 because an error_ of 0 means
    // no failure.
    const int error = errno != 0 ? errno : EIO;
    lock.lock();
    if (!written && error_ == 0) error_ = error;
    // Cleared after a failure too, or HandOver and Finish would wait forever.
    handed_size_ = 0;
    changed_.notify_all();
  }
}

bool WriteBehindStream::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this]() { return handed_size_ == 0; });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  std::swap(filling_, handed_);
  handed_size_ = std::exchange(filled_, 0);
  changed_.notify_all();
  return true;
}

bool WriteBehindStream::Write(const void* data, std::size_t count) {
  const auto* in = static_cast<const char*>(data);
  while (count > 0) {
    // After a failed HandOver filled_ stays at kPiece, so take is 0 and Fill fails again instead
    // of the copy running past the piece.
    const std::size_t take = std::min(count, kPiece - filled_);
    std::memcpy(filling_.get() + filled_, in, take);
    in += take;
    count -= take;
    if (!Fill(take)) return false;
  }
  return true;
}

std::span<char> WriteBehindStream::Room() { return {filling_.get() + filled_, kPiece - filled_}; }

bool WriteBehindStream::Fill(std::size_t count) {
  filled_ += std::min(count, kPiece - filled_);
  return filled_ < kPiece || HandOver();
}

bool WriteBehindStream::Finish() {
  if (filled_ > 0 && !HandOver()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // The last piece may still be on its way to the file, and its failure shows only here.
  changed_.wait(lock, [this]() { return handed_size_ == 0; });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  // The thread waits for the next piece: the writer is this thread's now.
  return writer_.Finish();
}

}  // namespace vxfer::platform
