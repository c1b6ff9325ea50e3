// Compressing volumes of a split in threads of their own.
#include "outgoing/compress_ahead.h"

#include <utility>

#include "platform/compressor.h"
#include "platform/file_io.h"

namespace vxfer {
namespace {

// The same working memory as the sealing's own compression: the frame depends on the size of
// the pieces the compressor is given.
constexpr std::size_t kCompressorBuffer = 1048576;

}  // namespace

CompressAhead::CompressAhead(std::string original, std::string folder, int level)
    : original_(std::move(original)), folder_(std::move(folder)), level_(level) {}

CompressAhead::~CompressAhead() {
  for (Job& job : jobs_) {
    // Destroying a std::thread that is still joinable terminates the program, and a running one
    // still uses original_, folder_ and its job.
    if (job.thread.joinable()) job.thread.join();
  }
}

void CompressAhead::Start(int volume, std::int64_t offset, std::int64_t length) {
  for (Job& job : jobs_) {
    // A slot stays taken until Take frees it, even after its thread has ended. As 0 marks a free
    // slot, no volume may have that number.
    if (job.volume != 0) continue;
    if (job.thread.joinable()) job.thread.join();
    job.volume = volume;
    // Cleared before the thread exists, since the early returns in Run leave ok as it is.
    job.ok = false;
    job.done = {};
    if (job.buffer.size() < kCompressorBuffer) job.buffer.resize(kCompressorBuffer);
    // The reference to job stays good because jobs_ is a fixed array and the object cannot be
    // copied.
    job.thread = std::thread([this, &job, offset, length]() { Run(job, offset, length); });
    return;
  }
}

void CompressAhead::Run(Job& job, std::int64_t offset, std::int64_t length) const {
  const platform::UniqueFd in = platform::OpenForReading(original_.c_str());
  platform::UniqueFd frame = platform::CreateUnnamedFile(folder_);
  if (!in.valid() || !frame.valid()) return;
  std::int64_t size = 0;
  const int fd = frame.get();
  const int result = platform::CompressRange(
      in.get(), offset, length, job.buffer, level_, [fd, &size](char* data, std::size_t n) {
        size += static_cast<std::int64_t>(n);
        return platform::WriteFull(fd, data, n);
      });
  // Rewound because writing left the position at the frame's end, while the frame is read from its
  // start.
  if (result != 0 || !platform::SetFilePosition(fd, 0)) return;
  job.done = PrecompressedVolume{std::move(frame), size, length};
  job.ok = true;
}

bool CompressAhead::Take(int volume, PrecompressedVolume* out) {
  for (Job& job : jobs_) {
    if (job.volume != volume) continue;
    // The join comes before ok and done are read: it waits for the thread and makes its writes to
    // them visible here.
    job.thread.join();
    job.volume = 0;
    if (!job.ok) return false;
    job.ok = false;
    *out = std::move(job.done);
    return true;
  }
  return false;
}

}  // namespace vxfer
