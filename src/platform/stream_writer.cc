// Writing a stream through an aligned buffer, straight to the disk where asked and the file system
// allows.
#include "platform/stream_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"

namespace vxfer::platform {
namespace {

// Direct writes start, end and take their memory on this boundary: the largest logical block
// size of the disks and file systems in use, so one value serves them all.
constexpr std::size_t kAlign = StreamWriter::kAlignment;

std::int64_t AlignDown(std::int64_t value) {
  return value - value % static_cast<std::int64_t>(kAlign);
}

}  // namespace

void StreamWriter::AlignedFree::operator()(char* p) const { std::free(p); }

StreamWriter::StreamWriter(int fd, std::int64_t offset, bool direct) : fd_(fd), end_(offset) {
  held_at_ = offset;
  // Through the page cache, every byte as it comes, when direct writes would not pay; without
  // its buffer the writer still works the same way.
  if (direct) buffer_.reset(static_cast<char*>(std::aligned_alloc(kAlign, kChunk)));
  refused_ = buffer_ == nullptr;
}

StreamWriter::~StreamWriter() {
  // The descriptor goes back to its owner as it came: without O_DIRECT.
  if (direct_) (void)SetDirect(false);
}

bool StreamWriter::SetDirect(bool on) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
  if (::fcntl(fd_, F_SETFL, wanted) != 0) return false;
  direct_ = on;
  return true;
}

// Ordinary positioned writes, through the page cache.
bool StreamWriter::WriteThrough(const char* data, std::size_t count, std::int64_t at) {
  if (direct_ && !SetDirect(false)) return false;
  return WriteAt(fd_, data, count, at);
}

// Writes `count` bytes from `from` (memory, count and the stream's offset on the boundary)
// straight to the disk at the held offset, what the disk does not take the ordinary way, and
// moves the held offset past them.
bool StreamWriter::WriteAligned(const char* from, std::size_t count) {
  std::size_t done = 0;
  if (!refused_ && (direct_ || SetDirect(true))) {
    while (done < count) {
      const ssize_t n =
          ::pwrite(fd_, from + done, count - done, held_at_ + static_cast<std::int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // EINVAL: the file system takes no direct writes; they are not tried again.
      if (n < 0 && errno == EINVAL) refused_ = true;
      // A refusal, or a short write (the disk filling up): the rest goes the ordinary way,
      // which writes what fits and reports the error.
      if (n <= 0 || static_cast<std::size_t>(n) % kAlign != 0) {
        if (n > 0) done += static_cast<std::size_t>(n);
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  } else {
    refused_ = true;
  }
  if (done < count &&
      !WriteThrough(from + done, count - done, held_at_ + static_cast<std::int64_t>(done))) {
    return false;
  }
  held_at_ += static_cast<std::int64_t>(count);
  return true;
}

// Writes the first `count` bytes held (a multiple of the alignment, at an aligned offset)
// straight to the disk, and keeps the rest at the buffer's start.
bool StreamWriter::WriteHeld(std::size_t count) {
  if (!WriteAligned(buffer_.get(), count)) return false;
  held_ -= count;
  if (held_ > 0) std::memmove(buffer_.get(), buffer_.get() + count, held_);
  return true;
}

bool StreamWriter::Write(const void* data, std::size_t count) {
  if (broken_) {
    errno = EIO;
    return false;
  }
  const auto* in = static_cast<const char*>(data);
  end_ += static_cast<std::int64_t>(count);
  if (refused_) {
    // Whatever was held when the file system refused goes first, in its place.
    if (held_ > 0 && !WriteHeld(held_)) {
      broken_ = true;
      return false;
    }
    const std::int64_t at = held_at_;
    held_at_ += static_cast<std::int64_t>(count);
    broken_ = !WriteThrough(in, count, at);
    return !broken_;
  }
  // An unaligned start goes through the page cache up to the first boundary.
  if (held_ == 0 && held_at_ % static_cast<std::int64_t>(kAlign) != 0) {
    const auto head = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count),
                               AlignDown(held_at_) + static_cast<std::int64_t>(kAlign) - held_at_));
    if (!WriteThrough(in, head, held_at_)) {
      broken_ = true;
      return false;
    }
    held_at_ += static_cast<std::int64_t>(head);
    in += head;
    count -= head;
  }
  while (count > 0) {
    // A chunk or more that the caller keeps on the boundary goes straight from its memory: no
    // copy through the buffer.
    if (held_ == 0 && count >= kChunk && reinterpret_cast<std::uintptr_t>(in) % kAlign == 0) {
      const std::size_t whole = count - count % kAlign;
      if (!WriteAligned(in, whole)) {
        broken_ = true;
        return false;
      }
      in += whole;
      count -= whole;
      continue;
    }
    const std::size_t take = std::min(count, kChunk - held_);
    std::memcpy(buffer_.get() + held_, in, take);
    held_ += take;
    in += take;
    count -= take;
    if (held_ == kChunk && !WriteHeld(kChunk)) {
      broken_ = true;
      return false;
    }
  }
  return true;
}

bool StreamWriter::Finish() {
  if (broken_) {
    errno = EIO;
    return false;
  }
  bool ok = true;
  if (held_ > 0) {
    const std::size_t aligned = held_ - held_ % kAlign;
    ok = aligned == 0 || WriteHeld(aligned);
    // The tail that does not fill a block of the disk goes through the page cache.
    if (ok && held_ > 0) {
      ok = WriteThrough(buffer_.get(), held_, held_at_);
      held_at_ += static_cast<std::int64_t>(held_);
      held_ = 0;
    }
  }
  if (ok && direct_) ok = SetDirect(false);
  if (ok && ::lseek(fd_, end_, SEEK_SET) != end_) ok = false;
  broken_ = !ok;
  return ok;
}

}  // namespace vxfer::platform
