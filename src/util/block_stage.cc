// The worker thread of a BlockStage.
#include "util/block_stage.h"

#include <utility>

namespace vxfer {

BlockStage::BlockStage(Work work, std::size_t depth)
    : work_(std::move(work)), depth_(depth == 0 ? 1 : depth), worker_([this]() { Run(); }) {}

BlockStage::~BlockStage() {
  {
    std::unique_lock lock(mutex_);
    given_back_.wait(lock, [this]() { return queue_.empty() && !busy_; });
    stopping_ = true;
  }
  queued_.notify_one();
  worker_.join();
}

void BlockStage::Submit(std::vector<char>& buffer, std::size_t offset, std::size_t n) {
  const std::size_t size = buffer.size();
  std::unique_lock lock(mutex_);
  queue_.push_back(Block{std::move(buffer), offset, n});
  queued_.notify_one();
  if (free_.empty() && made_ < depth_) {
    ++made_;
    lock.unlock();
    buffer.assign(size, '\0');
    return;
  }
  given_back_.wait(lock, [this]() { return !free_.empty(); });
  buffer = std::move(free_.back());
  free_.pop_back();
  if (buffer.size() < size) buffer.resize(size);
}

int BlockStage::Failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

int BlockStage::Drain() {
  std::unique_lock lock(mutex_);
  given_back_.wait(lock, [this]() { return queue_.empty() && !busy_; });
  return failure_;
}

void BlockStage::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this]() { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing is left
    Block block = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const bool skip = failure_ != 0;  // after a failure the blocks are only given back
    lock.unlock();
    const int result = skip ? 0 : work_(block.buffer.data() + block.offset, block.n);
    lock.lock();
    if (result != 0 && failure_ == 0) failure_ = result;
    busy_ = false;
    free_.push_back(std::move(block.buffer));
    given_back_.notify_all();
  }
}

}  // namespace vxfer
