// Fixed-length records read through the work buffer.
#include "outgoing/record_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace vxfer {

RecordReader::RecordReader(int fd, std::span<char> buffer, int record_length)
    : fd_(fd),
      buffer_(buffer),
      length_(static_cast<std::size_t>(
          std::clamp<int>(record_length, 0, static_cast<int>(buffer.size())))),
      // Block reads need room for the previous record beside the current one.
      buffered_(length_ > 0 && 2 * length_ <= buffer.size()) {
  std::memset(buffer_.data(), 0, length_);
}

// Moves the previous record (or, without one, the unread bytes) to the start of the buffer.
void RecordReader::Compact() {
  const std::size_t keep = has_previous_ ? previous_ : start_;
  if (keep == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + keep, end_ - keep);
  end_ -= keep;
  start_ -= keep;
  previous_ -= keep;
}

bool RecordReader::Refill() {
  Compact();
  const std::size_t room = buffer_.size() - end_;
  const ssize_t n = platform::ReadFull(fd_, buffer_.data() + end_, room);
  if (n < 0) return false;
  end_ += static_cast<std::size_t>(n);
  if (static_cast<std::size_t>(n) < room) at_end_ = true;
  return true;
}

int RecordReader::Next(const char** record) {
  if (!buffered_) {
    *record = buffer_.data();
    if (length_ == 0) return 0;
    return static_cast<int>(platform::ReadFull(fd_, buffer_.data(), length_));
  }
  if (end_ - start_ < length_ && !at_end_ && !Refill()) return -1;
  const std::size_t got = std::min(end_ - start_, length_);
  if (got == 0) {
    *record = buffer_.data() + start_;
    return 0;
  }
  if (got < length_) {
    // The short last record: complete it from the previous record, as a reread in place would.
    if (start_ + length_ > buffer_.size()) Compact();
    char* tail = buffer_.data() + start_ + got;
    if (has_previous_) {
      std::memcpy(tail, buffer_.data() + previous_ + got, length_ - got);
    } else {
      std::memset(tail, 0, length_ - got);
    }
  }
  *record = buffer_.data() + start_;
  previous_ = start_;
  has_previous_ = true;
  start_ += got;
  return static_cast<int>(got);
}

}  // namespace vxfer
