// A thread that reads the blocks of a file ahead of their use, so that block k+1 is read while
// block k is on the wire and its answer awaited. The blocks come out in the order they were read,
// each with the count the read gave (bytes, 0 at the end of the data, or -1 with its errno value)
// exactly as a read made at the moment of use would have given it: the reading stops at the
// first count that is not positive, which is kept for the block that meets it. At most `depth`
// blocks are read and not yet taken, so the memory stays a few blocks whatever the file size.
// The reading thread is woken again only when the blocks ahead have run down to half the depth,
// and then reads until the depth is full: with small blocks and a deep read-ahead it wakes once
// for many blocks rather than once for every block taken.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vxfer {

class ReadAhead {
 public:
  // Reads up to n bytes into data: the count, or -1 with the errno value in *error.
  using Read = std::function<std::int64_t(char* data, std::size_t n, int* error)>;

  // Reads `total` bytes in blocks of at most `block` bytes, each placed at `offset` of a buffer of
  // `buffer_size` bytes (offset + block <= buffer_size). The first read starts at once.
  ReadAhead(Read read, std::int64_t total, std::size_t block, std::size_t offset,
            std::size_t buffer_size, std::size_t depth);
  // Stops the reading (a read under way is finished first) and the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Waits for the next block, swaps its buffer with `buffer` (whose own buffer is read into
  // later; it must be buffer_size bytes) and returns its count: bytes at `offset`, 0 when the
  // data ended early or nothing is left, -1 with *error set when the read failed.
  std::int64_t Take(std::vector<char>& buffer, int* error);

 private:
  struct Block {
    std::vector<char> buffer;
    std::int64_t count = 0;
    int error = 0;
  };
  void Run();

  const Read read_;
  const std::int64_t total_;
  const std::size_t block_;
  const std::size_t offset_;
  const std::size_t buffer_size_;
  const std::size_t depth_;

  std::mutex mutex_;
  std::condition_variable ready_;  // the taker waits here for a block
  std::condition_variable room_;   // the reader waits here for a free buffer or the stop
  std::deque<Block> blocks_;       // read, not yet taken
  std::vector<std::vector<char>> free_;
  bool done_ = false;     // nothing more will be read
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace vxfer
