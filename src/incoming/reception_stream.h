// The bytes of a received volume, or of the received file joined from them as they arrive, on
// their way to the disk: written by the thread that works on the blocks, or handed to a thread of
// the stream's own a megabyte at a time.
//
// The small blocks of a plain reception are worked on in the session's thread, between one
// block's arrival and the next one's request; a megabyte written straight to the disk there holds
// the next request for the disk's time, twice (the volume and the joined file). Written behind,
// the session only copies the block: a 1 GiB -S -B8192 reception transferred at a median of
// 187 MB/s against 165 MB/s (7 alternated pairs, 2 cores). Larger blocks are worked on by a
// stage whose last steps are the writes: they write themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/stream_writer.h"
#include "platform/write_behind_stream.h"

namespace vxfer {

class ReceptionStream {
 public:
  // As platform::StreamWriter: `fd` stays the caller's, the stream begins at `offset`, `direct`
  // asks for the aligned middle straight to the disk. `behind`: written by a thread of its own.
  ReceptionStream(int fd, std::int64_t offset, bool direct, bool behind);

  // Appends `count` bytes. False with errno set once a write has failed (written behind: maybe
  // one of bytes handed over earlier); the stream is then broken.
  [[nodiscard]] bool Write(const void* data, std::size_t count);
  // Every byte in the file. False with errno set, as Write.
  [[nodiscard]] bool Finish();
  // Offset just past the last byte handed to Write.
  std::int64_t end() const { return end_; }

 private:
  std::unique_ptr<platform::StreamWriter> here_;
  std::unique_ptr<platform::WriteBehindStream> behind_;
  std::int64_t end_;
};

}  // namespace vxfer
