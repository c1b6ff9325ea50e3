// Compressing the next volume of a split in a thread of its own.
#include "outgoing/compress_ahead.h"

#include <unistd.h>

#include <utility>

#include "platform/compressor.h"

namespace vxfer {
namespace {

// The same working memory as the sealing's own compression: the frame depends on the size of
// the pieces the compressor is given.
constexpr std::size_t kCompressorBuffer = 1048576;

}  // namespace

CompressAhead::CompressAhead(std::string original, std::string folder, int level)
    : original_(std::move(original)), folder_(std::move(folder)), level_(level) {}

CompressAhead::~CompressAhead() { Join(); }

void CompressAhead::Join() {
  if (thread_.joinable()) thread_.join();
}

void CompressAhead::Start(int volume, std::int64_t offset, std::int64_t length) {
  Join();
  done_ = {};
  ok_ = false;
  volume_ = volume;
  if (buffer_.size() < kCompressorBuffer) buffer_.resize(kCompressorBuffer);
  thread_ = std::thread([this, offset, length]() { Run(offset, length); });
}

void CompressAhead::Run(std::int64_t offset, std::int64_t length) {
  const platform::UniqueFd in = platform::OpenForReading(original_.c_str());
  platform::UniqueFd frame = platform::CreateUnnamedFile(folder_);
  if (!in.valid() || !frame.valid()) return;
  std::int64_t size = 0;
  const int fd = frame.get();
  const int result = platform::CompressRange(
      in.get(), offset, length, buffer_, level_, [fd, &size](char* data, std::size_t n) {
        size += static_cast<std::int64_t>(n);
        return platform::WriteFull(fd, data, n);
      });
  if (result != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return;
  done_ = PrecompressedVolume{std::move(frame), size, length};
  ok_ = true;
}

bool CompressAhead::Take(int volume, PrecompressedVolume* out) {
  if (volume_ != volume) return false;
  Join();
  volume_ = 0;
  if (!ok_) return false;
  ok_ = false;
  *out = std::move(done_);
  return true;
}

}  // namespace vxfer
