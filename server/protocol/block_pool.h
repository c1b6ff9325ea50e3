// The worker threads that do the block work of every session of the server: as many as the
// machine has cores, however many sessions run, so that several clients share the cores instead
// of each bringing threads of its own. The work comes in lanes: a lane is one stage of one
// session's volume, whose blocks are worked on one at a time and in order. A lane with blocks
// waiting stands once in the pool's queue; a worker takes the lane at the front, works on one
// block and puts the lane back at the end when more wait, so that a session with many blocks
// waiting does not hold back the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vxfer::server {

class BlockLane {
 public:
  // With the pool's lock held in `lock` (released during the work itself): works on the lane's
  // next block.
  virtual void WorkOne(std::unique_lock<std::mutex>& lock) = 0;

  bool in_queue = false;  // stands in the pool's queue (guarded by the pool's lock)

 protected:
  ~BlockLane() = default;
};

class BlockPool {
 public:
  // workers: how many threads; 0: one per core.
  explicit BlockPool(std::size_t workers = 0);
  // Stops the workers; every lane must be gone from the queue by then.
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // The one lock of the pool and of every lane that works on it.
  std::mutex& mutex() { return mutex_; }
  // With the lock held: puts the lane at the end of the queue (unless it stands there already).
  void Enqueue(BlockLane* lane);
  // With the lock held: takes the lane out of the queue; false when it did not stand there.
  bool Withdraw(BlockLane* lane);
  std::size_t workers() const { return threads_.size(); }
  // True on a worker thread of a pool: work that waits for another lane there must work on that
  // lane itself when it waits in the queue, or every worker could end up waiting.
  static bool OnWorker();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable ready_;  // the workers wait here for a lane or the end
  std::deque<BlockLane*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vxfer::server
