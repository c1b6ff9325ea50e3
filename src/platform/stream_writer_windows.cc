// Writing a stream on Windows: every byte through the system's cache, at the stream's place.
#include <io.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_io.h"
#include "platform/stream_writer.h"

namespace vxfer::platform {

// Appends each piece at the descriptor's own file position, which the constructor sets to the
// stream's start. Nothing is held back, so Finish only reports whether an earlier step failed. The
// first failure sets broken_, and later calls then fail with EIO.
void StreamWriter::AlignedFree::operator()(char* p) const { std::free(p); }

StreamWriter::StreamWriter(int fd, std::int64_t offset, bool) : fd_(fd), end_(offset) {
  held_at_ = offset;
  refused_ = true;
  broken_ = ::_lseeki64(fd_, offset, SEEK_SET) != offset;
}

StreamWriter::~StreamWriter() = default;

bool StreamWriter::SetDirect(bool) { return false; }
bool StreamWriter::WriteHeld(std::size_t) { return false; }
// The offset is ignored, so nothing else may move the file's position between writes.
bool StreamWriter::WriteThrough(const char* data, std::size_t count, std::int64_t) {
  return WriteFull(fd_, data, count);
}

bool StreamWriter::Write(const void* data, std::size_t count) {
  if (broken_) {
    errno = EIO;
    return false;
  }
  end_ += static_cast<std::int64_t>(count);
  broken_ = !WriteThrough(static_cast<const char*>(data), count, 0);
  return !broken_;
}

bool StreamWriter::Finish() {
  if (broken_) errno = EIO;
  return !broken_;
}

}  // namespace vxfer::platform
