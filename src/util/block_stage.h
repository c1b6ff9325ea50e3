// Worker threads that work on the blocks of a volume in the order they are handed over, while
// the session thread goes on with the exchange: the session hands over the buffer holding a
// block and gets an empty one back. The work may be a chain of steps, each in a thread of its
// own, so that the steps of one block overlap those of the next (digesting block k+1 while block
// k is written). At most `depth` blocks wait or are worked on at once, so the memory stays a few
// blocks whatever the file size. The first failure of the work is kept; the blocks after it are
// only given back, never worked on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vxfer {

class BlockStage {
 public:
  // The work on one block: 0, or an errno value that stops the work for good.
  using Work = std::function<int(char* data, std::size_t n)>;

  BlockStage(Work work, std::size_t depth);
  // Every block goes through `steps` in this order, one thread per step.
  BlockStage(std::vector<Work> steps, std::size_t depth);
  // Finishes the blocks handed over (unless the work has failed), then stops the workers.
  ~BlockStage();
  BlockStage(const BlockStage&) = delete;
  BlockStage& operator=(const BlockStage&) = delete;

  // Hands over the n bytes at `offset` of `buffer` and leaves in `buffer` one of the same size
  // to fill next: a free one, a new one while fewer than depth + 1 exist, or else the first one
  // the worker gives back (waits for it).
  void Submit(std::vector<char>& buffer, std::size_t offset, std::size_t n);
  // The first failure so far, 0 while there is none. Does not wait.
  [[nodiscard]] int Failure();
  // Waits until every block handed over has been worked on; returns Failure().
  [[nodiscard]] int Drain();

 private:
  struct Block {
    std::vector<char> buffer;
    std::size_t offset = 0;
    std::size_t n = 0;
  };
  struct Step {
    explicit Step(Work w) : work(std::move(w)) {}
    Work work;
    std::deque<Block> queue;
    std::condition_variable queued;  // its worker waits here for a block or the end
    bool busy = false;               // its worker holds a block
    std::thread worker;
  };
  void Run(Step& step, Step* next);
  bool Idle() const;  // with the lock held: no block waits or is worked on

  std::size_t depth_;
  std::size_t made_ = 0;  // buffers made here, beyond the session's own
  std::mutex mutex_;
  std::condition_variable given_back_;  // the session waits here for a buffer or the drain
  std::deque<Step> steps_;
  std::vector<std::vector<char>> free_;
  bool stopping_ = false;
  int failure_ = 0;
};

}  // namespace vxfer
