// The stages of a volume's blocks on the block pool, and the block buffers kept between sessions.
#include "protocol/block_pipeline.h"

namespace vxfer::server {
namespace {

// Buffers of ended sessions, kept for the next ones: a fresh buffer of a megabyte costs its page
// faults (and zero-filling) again for every volume.
class BufferShelf {
 public:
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

BlockPipeline::BlockPipeline(BlockPool* pool, std::vector<Work> stages, std::size_t depth)
    : pool_(depth == 0 ? nullptr : pool),
      mutex_(pool_ != nullptr ? pool_->mutex() : own_mutex_),
      depth_(depth) {
  for (Work& work : stages) stages_.emplace_back(this, stages_.size(), std::move(work));
}

BlockPipeline::~BlockPipeline() {
  Abandon();
  for (auto& buffer : free_) Shelf().Put(std::move(buffer));
}

std::vector<char> BlockPipeline::TakeBuffer() {
  std::unique_lock lock(mutex_);
  const std::size_t most = Threaded() ? depth_ : 1;
  WaitFor(lock, [&]() { return !free_.empty() || made_ < most; });
  if (!free_.empty()) {
    std::vector<char> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  ++made_;
  return Shelf().Take();
}

void BlockPipeline::PassOn(std::size_t index, std::vector<char> block) {
  if (index < stages_.size() && !dropping_) {
    Stage& next = stages_[index];
    next.queued_.push_back(std::move(block));
    if (!next.busy_) {
      pool_->Enqueue(&next);
      // A worker of the pool waiting in this pipeline may work on it itself.
      if (waiting_ > 0) given_back_.notify_all();
    }
    return;
  }
  free_.push_back(std::move(block));
  if (waiting_ > 0) given_back_.notify_all();
}

bool BlockPipeline::Idle() const {
  for (const Stage& stage : stages_) {
    if (!stage.queued_.empty() || stage.busy_) return false;
  }
  return true;
}

template <typename Done>
void BlockPipeline::WaitFor(std::unique_lock<std::mutex>& lock, Done done) {
  const bool help = Threaded() && BlockPool::OnWorker();
  ++waiting_;
  while (!done()) {
    Stage* lane = nullptr;
    if (help) {
      for (Stage& stage : stages_) {
        if (pool_->Withdraw(&stage)) {
          lane = &stage;
          break;
        }
      }
    }
    if (lane != nullptr) {
      --waiting_;
      WorkOne(lock, *lane);
      ++waiting_;
      continue;
    }
    given_back_.wait(lock);
  }
  --waiting_;
}

void BlockPipeline::Submit(std::vector<char> block) {
  if (!Threaded()) {
    for (Stage& stage : stages_) {
      if (failure_ != 0) break;
      failure_ = stage.work_(block.data(), block.size());
    }
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(block));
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
  WaitFor(lock, [this]() { return Idle(); });
  return failure_;
}

void BlockPipeline::DropQueued() {
  for (Stage& stage : stages_) {
    if (Threaded()) pool_->Withdraw(&stage);
    while (!stage.queued_.empty()) {
      free_.push_back(std::move(stage.queued_.front()));
      stage.queued_.pop_front();
    }
  }
}

void BlockPipeline::Abandon() {
  std::unique_lock lock(mutex_);
  dropping_ = true;
  DropQueued();
  ++waiting_;
  given_back_.wait(lock, [this]() { return Idle(); });
  --waiting_;
}

void BlockPipeline::WorkOne(std::unique_lock<std::mutex>& lock, Stage& stage) {
  if (stage.queued_.empty()) return;
  std::vector<char> block = std::move(stage.queued_.front());
  stage.queued_.pop_front();
  stage.busy_ = true;
  const bool skip = failure_ != 0 || dropping_;  // then the rest is only given back
  lock.unlock();
  const int result = skip ? 0 : stage.work_(block.data(), block.size());
  lock.lock();
  if (result != 0 && failure_ == 0) failure_ = result;
  stage.busy_ = false;
  // A block dropped by Abandon while this stage held it goes back to the free buffers.
  PassOn(stage.index_ + 1, std::move(block));
  if (!stage.queued_.empty() && !dropping_) pool_->Enqueue(&stage);
  if (waiting_ > 0) given_back_.notify_all();
}

}  // namespace vxfer::server
