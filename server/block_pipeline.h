// Hands the data blocks of a volume to a worker thread, so that a session can answer each block
// as soon as it has arrived while earlier blocks are still being decrypted, checked and written:
// the client's next block then travels while the server works, as in a plain stop-and-wait
// exchange. The first failure of the work is kept and reported to the session.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vxfer::server {

class BlockPipeline {
 public:
  // Work on one block (it may change the bytes in place): 0, or a result code that stops the
  // work for good.
  using Work = std::function<int(char* data, std::size_t n)>;

  // depth: how many blocks may wait or be worked on at once (their buffers are kept for reuse).
  BlockPipeline(Work work, std::size_t depth);
  // Abandons what is still waiting and stops the worker.
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // A buffer for the next block: a used one when one is free, a new one while fewer than depth
  // exist; otherwise waits until the worker returns one.
  std::vector<char> TakeBuffer();
  // Queues a block for the work (its whole size is the block).
  void Submit(std::vector<char> block);
  // The first failure of the work so far, 0 while there is none. Does not wait.
  int Failure();
  // Waits until every queued block has been worked on; returns Failure().
  int Drain();
  // Drops the blocks still waiting and waits for the one being worked on.
  void Abandon();

 private:
  void Run();

  Work work_;
  std::size_t depth_;
  std::size_t made_ = 0;  // buffers handed out so far
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> queued_;
  std::vector<std::vector<char>> free_;
  bool busy_ = false;  // the worker holds a block
  bool stopping_ = false;
  int failure_ = 0;
  std::thread worker_;
};

}  // namespace vxfer::server
