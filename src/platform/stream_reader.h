// A file read once from a given offset to its end, for the large files the program wrote itself
// and reads back once: the volume files of a send, read by the transfer. The counterpart of the
// stream writer: on Linux the file is read straight from the disk (O_DIRECT) a megabyte at a
// time into an aligned buffer of the reader's own, so that the bytes of a volume file written
// past the page cache do not fill it on their way back either, where that pays
// (platform/direct_io.h); otherwise, where the file system refuses, and elsewhere, through the
// page cache. Bytes still in the page cache are read from it either
// way (the kernel keeps the two views of a file the same).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vxfer::platform {

class StreamReader {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // `fd` is open for reading and stays the caller's; reading begins at `offset`. The file's
  // position is not used. `direct`: straight from the disk where the file system allows (the
  // caller asks platform/direct_io.h), else through the page cache.
  StreamReader(int fd, std::int64_t offset, bool direct = true);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Reads up to `count` bytes from where the last read ended, as ReadFull does: the bytes read
  // (fewer than count only at the end of the file), or -1 with errno set when nothing could be
  // read because of an error.
  ssize_t Read(void* data, std::size_t count);

 private:
  bool Fill();  // reads the chunk holding position_; false with errno set on an error

  struct AlignedFree {
    void operator()(char* p) const;
  };

  int fd_;
  std::int64_t position_;
  std::int64_t chunk_at_ = 0;   // file offset of buffer_[0]
  std::size_t chunk_size_ = 0;  // bytes of the file in buffer_
  std::unique_ptr<char, AlignedFree> buffer_;
  bool direct_ = false;
};

}  // namespace vxfer::platform
