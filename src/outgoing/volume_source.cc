// The sealed volume file of a send, read for its session.
#include "outgoing/volume_source.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/direct_io.h"
#include "platform/file_io.h"
#include "platform/stream_reader.h"
#include "util/path_probe.h"
#include "util/read_ahead.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// Blocks read ahead of the one on the wire: the next one is ready when the answer arrives, and
// the memory stays a few blocks; small blocks up to a megabyte's worth, so that the reading
// thread wakes once for many of them.
constexpr std::size_t kReadAheadDepth = 2;
constexpr std::size_t kReadAheadBytes = std::size_t{1} << 20;

}  // namespace

SealedVolumeSource::SealedVolumeSource(std::string path) : path_(std::move(path)) {}

SealedVolumeSource::~SealedVolumeSource() { Close(); }

int SealedVolumeSource::Open(fmt::Record& volume_header, char* sealed_header,
                             std::int64_t* volume_size) {
  int kind = 0;
  std::int64_t size = 0;
  const int probe = ProbePath64(path_, kProbeModeNonEmpty, &kind, &size);
  if (probe != kProbeExists) return probe == kProbeEmptyOrPresent ? 1 : kind;

  Close();
  platform::UniqueFd file = platform::OpenForReading(path_.c_str());
  if (!file.valid()) return errno;
  const int fd = file.get();
  file_ = std::move(file);

  const fmt::Field plain = fmt::kVolPlainHeader;
  if (platform::ReadFull(fd, volume_header.data() + plain.offset,
                         static_cast<std::size_t>(plain.width)) != plain.width) {
    Close();
    return plain.width;
  }
  const int sealed_width = fmt::kVolSealedHeader.width;
  if (platform::ReadFull(fd, sealed_header, static_cast<std::size_t>(sealed_width)) !=
      sealed_width) {
    Close();
    return sealed_width;
  }
  *volume_size = size;
  return 0;
}

std::int64_t SealedVolumeSource::Next(std::vector<char>& buffer, std::int64_t left,
                                      std::size_t block, int* error) {
  if (!read_ahead_) {
    // The volume file is read back once, from where the file's position stands (after its
    // head, or a resumed part); straight from the disk where that pays for blocks of this size.
    const int fd = file_.get();
    auto reader = std::make_shared<platform::StreamReader>(fd, platform::FilePosition(fd),
                                                           platform::DirectIoPays(block));
    read_ahead_ = std::make_unique<ReadAhead>(
        [reader](char* data, std::size_t n, int* read_error) -> std::int64_t {
          const ssize_t count = reader->Read(data, n);
          if (count < 0) *read_error = errno;
          return count;
        },
        left, block, fmt::kHeaderSize, buffer.size(),
        std::max(kReadAheadDepth, kReadAheadBytes / buffer.size()));
  }
  return read_ahead_->Take(buffer, error);
}

void SealedVolumeSource::Close() {
  read_ahead_.reset();  // its thread reads the file: stopped first
  file_.Reset();
}

}  // namespace vxfer
