// The reading thread of a ReadAhead.
#include "util/read_ahead.h"

#include <algorithm>
#include <utility>

namespace vxfer {

ReadAhead::ReadAhead(Read read, std::int64_t total, std::size_t block, std::size_t offset,
                     std::size_t buffer_size, std::size_t depth)
    : read_(std::move(read)),
      total_(std::max<std::int64_t>(total, 0)),
      block_(block),
      offset_(offset),
      buffer_size_(std::max(buffer_size, offset + block)),
      depth_(depth == 0 ? 1 : depth),
      reader_([this]() { Run(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
  reader_.join();
}

std::int64_t ReadAhead::Take(std::vector<char>& buffer, int* error) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this]() { return !blocks_.empty() || done_; });
  *error = 0;
  if (blocks_.empty()) return 0;  // everything has been taken
  Block block = std::move(blocks_.front());
  blocks_.pop_front();
  free_.push_back(std::move(buffer));
  buffer = std::move(block.buffer);
  // A thread's wake-up costs more than the reading of a small block (on a virtual machine the
  // most of a stop-and-wait exchange's time): the reader is woken at half the depth.
  if (blocks_.size() <= depth_ / 2) room_.notify_one();
  *error = block.error;
  return block.count;
}

void ReadAhead::Run() {
  std::int64_t position = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    room_.wait(lock, [this]() { return stopping_ || blocks_.size() < depth_; });
    if (stopping_) break;
    Block block;
    if (!free_.empty()) {
      block.buffer = std::move(free_.back());
      free_.pop_back();
    }
    lock.unlock();
    if (block.buffer.size() < buffer_size_) block.buffer.resize(buffer_size_);
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_), total_ - position));
    // Nothing left to read gives the count a read of 0 bytes gives: the end of the data.
    if (want > 0) block.count = read_(block.buffer.data() + offset_, want, &block.error);
    lock.lock();
    if (block.count > 0) position += block.count;
    // A count that is not positive ends the data; the block that met it carries it.
    const bool last = block.count <= 0 || position >= total_;
    blocks_.push_back(std::move(block));
    if (last) break;
    ready_.notify_one();
  }
  done_ = true;
  ready_.notify_one();
}

}  // namespace vxfer
