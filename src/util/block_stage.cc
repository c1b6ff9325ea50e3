// The worker threads of a BlockStage.
#include "util/block_stage.h"

#include <utility>

namespace vxfer {

// Passes blocks through a chain of worker threads and recycles their buffers. Submit queues a
// block at the first step, each worker hands it to the next, and the last puts the buffer in
// free_, where Submit picks it up again. One mutex guards the queues, busy flags, free buffers and
// failure code; the work itself runs without it.
BlockStage::BlockStage(Work work, std::size_t depth)
    : BlockStage(std::vector<Work>{std::move(work)}, depth) {}

BlockStage::BlockStage(std::vector<Work> steps, std::size_t depth)
    : depth_(depth == 0 ? 1 : depth) {
  for (Work& work : steps) steps_.emplace_back(std::move(work));
  // Threads start only once all steps exist, because a worker may reach into the next step at
  // once.
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    Step* next = i + 1 < steps_.size() ? &steps_[i + 1] : nullptr;
    steps_[i].worker = std::thread([this, i, next]() { Run(steps_[i], next); });
  }
}

BlockStage::~BlockStage() {
  {
    std::unique_lock lock(mutex_);
    // Waiting comes before stopping_: a later step with an empty queue would otherwise end while a
    // block was still on its way to it.
    given_back_.wait(lock, [this]() { return Idle(); });
    stopping_ = true;
  }
  for (Step& step : steps_) {
    step.queued.notify_one();
    step.worker.join();
  }
}

bool BlockStage::Idle() const {
  for (const Step& step : steps_) {
    if (!step.queue.empty() || step.busy) return false;
  }
  return true;
}

void BlockStage::Submit(std::vector<char>& buffer, std::size_t offset, std::size_t n) {
  const std::size_t size = buffer.size();
  std::unique_lock lock(mutex_);
  steps_.front().queue.push_back(Block{std::move(buffer), offset, n});
  steps_.front().queued.notify_one();
  // With depth 2, two calls may make a buffer; after that a call that finds none free waits.
  if (free_.empty() && made_ < depth_) {
    ++made_;
    // Allocating and filling need no lock, so the workers can go on meanwhile.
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
  given_back_.wait(lock, [this]() { return Idle(); });
  return failure_;
}

void BlockStage::Run(Step& step, Step* next) {
  std::unique_lock lock(mutex_);
  for (;;) {
    step.queued.wait(lock, [&]() { return stopping_ || !step.queue.empty(); });
    if (step.queue.empty()) return;  // stopping, and nothing is left
    Block block = std::move(step.queue.front());
    step.queue.pop_front();
    step.busy = true;
    const bool skip = failure_ != 0;  // after a failure the blocks are only given back
    lock.unlock();
    const int result = skip ? 0 : step.work(block.buffer.data() + block.offset, block.n);
    lock.lock();
    if (result != 0 && failure_ == 0) failure_ = result;
    step.busy = false;
    // Clearing busy and passing the block on happen under one hold of the lock, so Idle cannot
    // miss a block between two steps.
    if (next != nullptr) {
      next->queue.push_back(std::move(block));
      next->queued.notify_one();
    } else {
      free_.push_back(std::move(block.buffer));
    }
    given_back_.notify_all();
  }
}

}  // namespace vxfer
