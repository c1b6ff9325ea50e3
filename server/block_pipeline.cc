// The worker threads of a volume's blocks, and the block buffers kept between sessions.
#include "block_pipeline.h"

namespace vxfer::server {
namespace {

// Buffers of ended sessions, kept for the next ones: a fresh buffer of a megabyte costs its page
// faults (and zero-filling) again for every volume.
class BufferShelf {
 public:
  // An empty shelf gives a vector without room, and a shelved buffer comes back with its old size
  // and bytes, so the taker must set the size before Submit, which takes size() as the block's
  // length.
  std::vector<char> Take() {
    std::lock_guard lock(mutex_);
    if (shelf_.empty()) return {};
    std::vector<char> buffer = std::move(shelf_.back());
    shelf_.pop_back();
    return buffer;
  }
  void Put(std::vector<char> buffer) {
    if (buffer.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    if (shelf_.size() < kMost) shelf_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kMost = 16;  // at most this many buffers wait on the shelf
  std::mutex mutex_;
  std::vector<std::vector<char>> shelf_;
};

BufferShelf& Shelf() {
  static BufferShelf shelf;
  return shelf;
}

}  // namespace

BlockPipeline::BlockPipeline(std::vector<Work> stages, std::size_t depth) : depth_(depth) {
  // Stages are built in place in a deque because a condition variable cannot be moved. All of them
  // exist before the first thread starts, since the workers index stages_ and read its size.
  for (Work& work : stages) stages_.emplace_back().work = std::move(work);
  if (depth_ == 0) return;
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    stages_[i].worker = std::thread([this, i]() { Run(i); });
  }
}

BlockPipeline::~BlockPipeline() {
  {
    // Setting stopping_ under the lock keeps a worker from testing it and then sleeping through
    // the notify below. A worker in the middle of a block finishes that stage first, so the join
    // may wait for it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Stage& stage : stages_) {
      for (auto& block : stage.queued) Shelf().Put(std::move(block));
      stage.queued.clear();
    }
  }
  for (Stage& stage : stages_) {
    stage.ready.notify_one();
    if (stage.worker.joinable()) stage.worker.join();
  }
  for (auto& buffer : free_) Shelf().Put(std::move(buffer));
}

std::vector<char> BlockPipeline::TakeBuffer() {
  std::unique_lock lock(mutex_);
  // made_ only grows, so this caps the buffers in circulation. With depth 4, four calls that find
  // free_ empty raise made_ to 4 and a fifth waits until PassOn gives one back; a buffer taken but
  // never submitted uses up its place for good.
  const std::size_t most = depth_ == 0 ? 1 : depth_;
  ++session_waiting_;
  given_back_.wait(lock, [&]() { return !free_.empty() || made_ < most; });
  --session_waiting_;
  if (!free_.empty()) {
    std::vector<char> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  ++made_;
  return Shelf().Take();
}

void BlockPipeline::PassOn(std::size_t index, std::vector<char> block) {
  if (index < stages_.size()) {
    Stage& next = stages_[index];
    next.queued.push_back(std::move(block));
    // A worker that is not waiting tests its queue under the lock before it sleeps, so it needs no
    // notify.
    if (next.waiting) next.ready.notify_one();
    return;
  }
  free_.push_back(std::move(block));
  if (session_waiting_ > 0) given_back_.notify_all();
}

bool BlockPipeline::Idle() const {
  for (const Stage& stage : stages_) {
    // Run clears busy and passes the block on under one hold of the lock, so a block moving
    // between stages is not missed here.
    if (!stage.queued.empty() || stage.busy) return false;
  }
  return true;
}

void BlockPipeline::Submit(std::vector<char> block) {
  if (depth_ == 0) {
    for (Stage& stage : stages_) {
      if (failure_ != 0) break;
      failure_ = stage.work(block.data(), block.size());
    }
    std::lock_guard lock(mutex_);
    PassOn(stages_.size(), std::move(block));
    return;
  }
  std::lock_guard lock(mutex_);
  PassOn(0, std::move(block));
}

int BlockPipeline::Failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

int BlockPipeline::Drain() {
  std::unique_lock lock(mutex_);
  ++session_waiting_;
  given_back_.wait(lock, [this]() { return Idle(); });
  --session_waiting_;
  return failure_;
}

void BlockPipeline::Abandon() {
  std::unique_lock lock(mutex_);
  // This is never reset: a block that a worker holds now still moves down the chain, but later
  // stages skip their work on it.
  dropping_ = true;
  for (Stage& stage : stages_) {
    while (!stage.queued.empty()) {
      free_.push_back(std::move(stage.queued.front()));
      stage.queued.pop_front();
    }
  }
  ++session_waiting_;
  given_back_.wait(lock, [this]() { return Idle(); });
  --session_waiting_;
}

void BlockPipeline::Run(std::size_t index) {
  Stage& stage = stages_[index];
  std::unique_lock lock(mutex_);
  for (;;) {
    stage.waiting = true;
    stage.ready.wait(lock, [&]() { return stopping_ || !stage.queued.empty(); });
    stage.waiting = false;
    if (stopping_) return;
    std::vector<char> block = std::move(stage.queued.front());
    stage.queued.pop_front();
    stage.busy = true;
    // Decided under the lock; the work then runs without it, so stages can overlap and the session
    // can submit meanwhile. One worker per stage and a first-in, first-out queue keep blocks in
    // the order submitted.
    const bool skip = failure_ != 0 || dropping_;  // then the rest is only given back
    lock.unlock();
    const int result = skip ? 0 : stage.work(block.data(), block.size());
    lock.lock();
    if (result != 0 && failure_ == 0) failure_ = result;
    stage.busy = false;
    // A block dropped by Abandon while this stage held it goes back to the free buffers too.
    PassOn(index + 1, std::move(block));
    if (session_waiting_ > 0) given_back_.notify_all();
  }
}

}  // namespace vxfer::server
