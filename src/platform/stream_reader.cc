// Reading a file a megabyte at a time, straight from the disk where asked and the file system
// allows.
#include "platform/stream_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"

namespace vxfer::platform {
namespace {

// Direct reads start and take their memory on this boundary (as the stream writer's).
constexpr std::int64_t kAlign = 4096;

}  // namespace

void StreamReader::AlignedFree::operator()(char* p) const { std::free(p); }

StreamReader::StreamReader(int fd, std::int64_t offset, bool direct) : fd_(fd), position_(offset) {
  // Through the page cache the caller's pieces are read as they are asked for, and the kernel
  // reads ahead of them.
  if (!direct) return;
  buffer_.reset(static_cast<char*>(std::aligned_alloc(static_cast<std::size_t>(kAlign), kChunk)));
  if (buffer_ == nullptr) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  direct_ = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
}

StreamReader::~StreamReader() {
  // The descriptor goes back to its owner as it came: without O_DIRECT.
  if (direct_) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
  }
}

bool StreamReader::Fill() {
  chunk_at_ = position_ - position_ % kAlign;
  chunk_size_ = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer_.get(), kChunk, chunk_at_);
    if (n >= 0) {
      chunk_size_ = static_cast<std::size_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    // The file system takes no direct reads after all: the ordinary way from now on.
    if (errno == EINVAL && direct_) {
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0) {
        direct_ = false;
        continue;
      }
    }
    return false;
  }
}

ssize_t StreamReader::Read(void* data, std::size_t count) {
  if (!buffer_) {
    const ssize_t n = ReadAt(fd_, data, count, position_);
    if (n > 0) position_ += n;
    return n;
  }
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t end = chunk_at_ + static_cast<std::int64_t>(chunk_size_);
    if (position_ < chunk_at_ || position_ >= end) {
      if (!Fill()) {
        if (done > 0) break;  // report what arrived; the next call meets the error again
        return -1;
      }
      // Nothing at the position: the end of the file.
      if (position_ >= chunk_at_ + static_cast<std::int64_t>(chunk_size_)) break;
      continue;
    }
    const std::size_t take = std::min(count - done, static_cast<std::size_t>(end - position_));
    std::memcpy(out + done, buffer_.get() + (position_ - chunk_at_), take);
    done += take;
    position_ += static_cast<std::int64_t>(take);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace vxfer::platform
