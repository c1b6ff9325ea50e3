// The workers of the block pool.
#include "protocol/block_pool.h"

#include <algorithm>

namespace vxfer::server {
namespace {

// Each thread has its own copy and Run sets it once at the start, so OnWorker can read it without
// the lock.
thread_local bool on_worker = false;

}  // namespace

BlockPool::BlockPool(std::size_t workers) {
  // hardware_concurrency may answer 0 when it cannot tell, hence at least one worker.
  if (workers == 0) workers = std::max(1U, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this]() { Run(); });
}

BlockPool::~BlockPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BlockPool::Enqueue(BlockLane* lane) {
  if (lane->in_queue) return;
  lane->in_queue = true;
  queue_.push_back(lane);
  ready_.notify_one();
}

bool BlockPool::Withdraw(BlockLane* lane) {
  if (!lane->in_queue) return false;
  queue_.erase(std::find(queue_.begin(), queue_.end(), lane));
  lane->in_queue = false;
  return true;
}

bool BlockPool::OnWorker() { return on_worker; }

void BlockPool::Run() {
  on_worker = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this]() { return stopping_ || !queue_.empty(); });
    // Lanes still queued when stopping_ is set are worked on first; a worker leaves only once the
    // queue is empty.
    if (queue_.empty()) return;  // stopping, and no lane waits
    BlockLane* lane = queue_.front();
    queue_.pop_front();
    // Cleared before WorkOne, which releases the lock while it works: an Enqueue in that time can
    // then queue the lane again.
    lane->in_queue = false;
    lane->WorkOne(lock);
  }
}

}  // namespace vxfer::server
