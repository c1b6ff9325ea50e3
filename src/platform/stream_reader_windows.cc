// Reading a file on Windows: every byte through the system's cache, from the stream's place.
#include "platform/file_io.h"
#include "platform/stream_reader.h"

namespace vxfer::platform {

void StreamReader::AlignedFree::operator()(char*) const {}

StreamReader::StreamReader(int fd, std::int64_t offset, bool) : fd_(fd), position_(offset) {}
StreamReader::~StreamReader() = default;

bool StreamReader::Fill() { return false; }

ssize_t StreamReader::Read(void* data, std::size_t count) {
  const ssize_t n = ReadAt(fd_, data, count, position_);
  if (n > 0) position_ += n;
  return n;
}

}  // namespace vxfer::platform
