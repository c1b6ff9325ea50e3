// A stream written once into a file, as by the stream writer, with the writing done by a thread
// of its own: the caller fills one piece while the piece before it goes to the disk, so that
// work that makes the bytes (a decompression) and the disk's time overlap instead of adding up.
// For a producer that keeps one core busy and writes much more than it reads: the restoring of
// a compressed file (several times its compressed size to write).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/stream_writer.h"

namespace vxfer::platform {

class WriteBehindStream {
 public:
  // Bytes handed to the thread at a time.
  static constexpr std::size_t kPiece = StreamWriter::kChunk;

  // As StreamWriter: `fd` stays the caller's, the stream begins at `offset`, `direct` asks for
  // the aligned middle straight to the disk.
  WriteBehindStream(int fd, std::int64_t offset, bool direct);
  // Stops the thread; what was not finished may be missing from the file.
  ~WriteBehindStream();
  WriteBehindStream(const WriteBehindStream&) = delete;
  WriteBehindStream& operator=(const WriteBehindStream&) = delete;

  // Appends `count` bytes. False with errno set once a write of the thread has failed (maybe
  // for bytes handed over earlier); every later call fails too.
  [[nodiscard]] bool Write(const void* data, std::size_t count);
  // The free end of the piece being filled (never empty), for a producer that makes its bytes
  // in place instead of copying them in; Fill then appends the first `count` bytes put there,
  // with the results of Write.
  std::span<char> Room();
  [[nodiscard]] bool Fill(std::size_t count);
  // Waits until every byte is in the file (as StreamWriter::Finish). False with errno set.
  [[nodiscard]] bool Finish();

 private:
  void Run();
  bool HandOver();  // gives filling_ to the thread once it has taken the piece before

  // A piece's memory, on the boundary that lets the writer take it without a copy.
  struct PieceFree {
    void operator()(char* p) const;
  };
  using Piece = std::unique_ptr<char[], PieceFree>;

  StreamWriter writer_;  // used by the thread only, until Finish
  Piece filling_;
  std::size_t filled_ = 0;
  Piece handed_;
  std::size_t handed_size_ = 0;  // 0: the thread holds nothing to write
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int error_ = 0;  // the errno value of the thread's failed write
  std::thread thread_;
};

}  // namespace vxfer::platform
