// The way of a reception's bytes to the disk (incoming/reception_stream.h).
#include "incoming/reception_stream.h"

namespace vxfer {

// Sends the bytes to one of two writers, chosen here for the stream's whole life, while end_
// counts on from the starting offset.
ReceptionStream::ReceptionStream(int fd, std::int64_t offset, bool direct, bool behind)
    : end_(offset) {
  if (behind) {
    behind_ = std::make_unique<platform::WriteBehindStream>(fd, offset, direct);
  } else {
    here_ = std::make_unique<platform::StreamWriter>(fd, offset, direct);
  }
}

bool ReceptionStream::Write(const void* data, std::size_t count) {
  // Counted before the write, so end() advances even when the write fails.
  end_ += static_cast<std::int64_t>(count);
  return behind_ ? behind_->Write(data, count) : here_->Write(data, count);
}

bool ReceptionStream::Finish() { return behind_ ? behind_->Finish() : here_->Finish(); }

}  // namespace vxfer
