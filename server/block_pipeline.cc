// The worker thread of a volume's blocks.
#include "block_pipeline.h"

namespace vxfer::server {

BlockPipeline::BlockPipeline(Work work, std::size_t depth)
    : work_(std::move(work)), depth_(depth == 0 ? 1 : depth), worker_([this]() { Run(); }) {}

BlockPipeline::~BlockPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.clear();
  }
  changed_.notify_all();
  worker_.join();
}

std::vector<char> BlockPipeline::TakeBuffer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this]() { return !free_.empty() || made_ < depth_; });
  if (!free_.empty()) {
    std::vector<char> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  ++made_;
  return {};
}

void BlockPipeline::Submit(std::vector<char> block) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(block));
  }
  changed_.notify_all();
}

int BlockPipeline::Failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

int BlockPipeline::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this]() { return queued_.empty() && !busy_; });
  return failure_;
}

void BlockPipeline::Abandon() {
  std::unique_lock lock(mutex_);
  while (!queued_.empty()) {
    free_.push_back(std::move(queued_.front()));
    queued_.pop_front();
  }
  changed_.notify_all();
  changed_.wait(lock, [this]() { return !busy_; });
}

void BlockPipeline::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this]() { return stopping_ || !queued_.empty(); });
    if (stopping_) return;
    std::vector<char> block = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    const bool skip = failure_ != 0;  // after a failure the rest is only given back
    lock.unlock();
    const int result = skip ? 0 : work_(block.data(), block.size());
    lock.lock();
    if (result != 0 && failure_ == 0) failure_ = result;
    busy_ = false;
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace vxfer::server
