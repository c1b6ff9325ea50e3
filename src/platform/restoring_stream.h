// The restorer fed piece by piece: zstd frames handed over as they arrive (cut anywhere),
// restored at once and written behind into a file, so that a compressed volume is restored
// while its blocks come in instead of read back and restored after the last one. The restoring
// and its checks are the program's one loop (platform/frame_restorer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vxfer::platform {

class RestoringStream {
 public:
  // Writes the restored bytes into `fd` (the caller's) from `offset` on; `direct` asks for the
  // aligned middle straight to the disk, as the stream writer does.
  RestoringStream(int fd, std::int64_t offset, bool direct);
  // Stops the writing thread; what was not finished may be missing from the file.
  ~RestoringStream();
  RestoringStream(const RestoringStream&) = delete;
  RestoringStream& operator=(const RestoringStream&) = delete;

  // Restores the next `count` bytes of compressed input. 0, or the restorer's result
  // (kCompressorLibraryError + code for corrupt data, an errno value for a refused write); after
  // a failure every call returns the first one.
  [[nodiscard]] int Take(const char* data, std::size_t count);
  // After the last piece: 0 once the last frame has ended and every restored byte is in the file;
  // kCompressorTruncated when the input ended inside a frame or held nothing.
  [[nodiscard]] int Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vxfer::platform
