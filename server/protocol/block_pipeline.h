// Takes the data blocks of a volume off the session's hands, so that the session can answer each
// block as soon as it has arrived. The work on a block is a chain of stages (decrypting and
// digesting it, then restoring and writing it): on the server's block pool, earlier blocks go
// through the stages while the client sends the next one, and the stages of a block overlap
// those of the next; without a pool (or depth 0), the session itself runs the stages on each
// block after answering it, while the client reads and sends the next. The first failure of any
// stage is kept and reported to the session; after it blocks are only given back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "protocol/block_pool.h"

namespace vxfer::server {

class BlockPipeline {
 public:
  // One stage of the work on a block (it may change the bytes in place): 0, or a result code
  // that stops the work for good.
  using Work = std::function<int(char* data, std::size_t n)>;

  // stages: run in this order on every block, each stage a lane of `pool`. depth: how many
  // blocks may be in the stages at once (their buffers are kept for reuse); 0 or no pool: Submit
  // runs the stages itself.
  BlockPipeline(BlockPool* pool, std::vector<Work> stages, std::size_t depth);
  // Abandons what is still waiting and waits for the block being worked on.
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // A buffer for the next block: a used one when one is free, a new one while fewer than the
  // depth exist; otherwise waits until the last stage gives one back.
  std::vector<char> TakeBuffer();
  // Hands over a block (its whole size is the block): queued for the first stage, or run through
  // the stages at once without a pool.
  void Submit(std::vector<char> block);
  // The first failure of the work so far, 0 while there is none. Does not wait.
  [[nodiscard]] int Failure();
  // Waits until every block handed over has been through every stage; returns Failure().
  [[nodiscard]] int Drain();
  // Drops the blocks still waiting and waits for those being worked on.
  void Abandon();

 private:
  class Stage final : public BlockLane {
   public:
    Stage(BlockPipeline* owner, std::size_t index, Work work)
        : owner_(owner), index_(index), work_(std::move(work)) {}
    void WorkOne(std::unique_lock<std::mutex>& lock) override { owner_->WorkOne(lock, *this); }

    BlockPipeline* owner_;
    std::size_t index_;
    Work work_;
    std::deque<std::vector<char>> queued_;
    bool busy_ = false;  // a thread works on one of its blocks
  };
  // With the lock held: works on the stage's next block.
  void WorkOne(std::unique_lock<std::mutex>& lock, Stage& stage);
  // With the lock held: hands a block to stage `index`, or back to the free buffers after the
  // last stage.
  void PassOn(std::size_t index, std::vector<char> block);
  bool Idle() const;  // with the lock held: nothing queued, nothing being worked on
  // With the lock held: waits until `done`; on a worker of the pool, works meanwhile on this
  // pipeline's stages that wait in the pool's queue.
  template <typename Done>
  void WaitFor(std::unique_lock<std::mutex>& lock, Done done);
  // With the lock held: the blocks still queued go back to the free buffers, unworked.
  void DropQueued();
  bool Threaded() const { return pool_ != nullptr; }

  BlockPool* pool_;  // null: the session runs the stages
  std::mutex own_mutex_;
  std::mutex& mutex_;  // the pool's, or own_mutex_
  std::deque<Stage> stages_;
  std::size_t depth_;
  std::size_t made_ = 0;                // buffers handed out so far
  std::condition_variable given_back_;  // waiters for a buffer, the drain, or a lane to help
  std::vector<std::vector<char>> free_;
  int waiting_ = 0;        // threads waiting on given_back_
  bool dropping_ = false;  // Abandon was called: blocks still in the stages are not worked on
  int failure_ = 0;
};

}  // namespace vxfer::server
