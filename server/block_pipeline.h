// Takes the data blocks of a volume off the session's hands, so that the session can answer each
// block as soon as it has arrived. The work on a block is a chain of stages (decrypting and
// digesting it, then restoring and writing it): with worker threads, one per stage, earlier
// blocks go through the stages while the client sends the next one, and the stages overlap each
// other; without (depth 0), the session itself runs the stages on each block after answering it,
// while the client reads and sends the next. The first failure of any stage is kept and reported
// to the session; after it blocks are only given back.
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
  // One stage of the work on a block (it may change the bytes in place): 0, or a result code
  // that stops the work for good.
  using Work = std::function<int(char* data, std::size_t n)>;

  // stages: run in this order on every block. depth: how many blocks may be in the stages at
  // once (their buffers are kept for reuse); 0: no worker threads, Submit runs the stages.
  BlockPipeline(std::vector<Work> stages, std::size_t depth);
  // Abandons what is still waiting and stops the workers.
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // A buffer for the next block: a used one when one is free, a new one while fewer than the
  // depth exist; otherwise waits until the last stage gives one back.
  std::vector<char> TakeBuffer();
  // Hands over a block (its whole size is the block): queued for the first stage, or run through
  // the stages at once without workers.
  void Submit(std::vector<char> block);
  // The first failure of the work so far, 0 while there is none. Does not wait.
  [[nodiscard]] int Failure();
  // Waits until every block handed over has been through every stage; returns Failure().
  [[nodiscard]] int Drain();
  // Drops the blocks still waiting and waits for those being worked on.
  void Abandon();

 private:
  struct Stage {
    Work work;
    std::deque<std::vector<char>> queued;
    std::condition_variable ready;  // its worker waits here for a block
    bool waiting = false;           // its worker sleeps until a block comes
    bool busy = false;              // its worker holds a block
    std::thread worker;
  };
  void Run(std::size_t index);
  // With the lock held: hands a block to stage `index`, or back to the free buffers after the
  // last stage.
  void PassOn(std::size_t index, std::vector<char> block);
  bool Idle() const;  // with the lock held: nothing queued, nothing being worked on

  std::deque<Stage> stages_;
  std::size_t depth_;
  std::size_t made_ = 0;  // buffers handed out so far
  std::mutex mutex_;
  std::condition_variable given_back_;  // the session waits here for a buffer or the end
  std::vector<std::vector<char>> free_;
  int session_waiting_ = 0;  // the session sleeps until a buffer or the end comes
  bool stopping_ = false;
  bool dropping_ = false;  // Abandon was called: blocks still in the stages are not worked on
  int failure_ = 0;
};

}  // namespace vxfer::server
