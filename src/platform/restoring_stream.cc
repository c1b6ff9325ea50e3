// The restorer fed piece by piece, over libzstd's streaming interface.
#include "platform/restoring_stream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <span>

#include "platform/compressor.h"
#include "platform/write_behind_stream.h"

namespace vxfer::platform {

struct RestoringStream::State {
  State(int fd, std::int64_t offset, bool direct)
      : context(ZSTD_createDCtx()), writer(fd, offset, direct) {}
  ~State() { ZSTD_freeDCtx(context); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ZSTD_DCtx* context;
  // The restored bytes are made in the writer's own piece: no copy between the decoder and the
  // disk.
  WriteBehindStream writer;
  std::size_t pending = 1;  // nonzero while a frame is open (or none has been read yet)
  int failure = 0;
};

RestoringStream::RestoringStream(int fd, std::int64_t offset, bool direct)
    : state_(std::make_unique<State>(fd, offset, direct)) {
  State& s = *state_;
  if (s.context == nullptr) {
    s.failure = ENOMEM;
    return;
  }
  const std::size_t set =
      ZSTD_DCtx_setParameter(s.context, ZSTD_d_windowLogMax, kRestoreWindowLogMax);
  if (ZSTD_isError(set)) s.failure = kCompressorLibraryError + ZSTD_getErrorCode(set);
}

RestoringStream::~RestoringStream() = default;

int RestoringStream::Take(const char* data, std::size_t count) {
  State& s = *state_;
  if (s.failure != 0) return s.failure;
  ZSTD_inBuffer input{data, count, 0};
  // Until the input is used up and the decoder has nothing more to give: its output stopped
  // short of the room's end, or the frame has just ended (another call would only open the
  // next frame, and leave it open).
  for (;;) {
    const std::span<char> room = s.writer.Room();
    ZSTD_outBuffer output{room.data(), room.size(), 0};
    s.pending = ZSTD_decompressStream(s.context, &output, &input);
    if (ZSTD_isError(s.pending)) {
      s.failure = kCompressorLibraryError + ZSTD_getErrorCode(s.pending);
      return s.failure;
    }
    if (output.pos > 0 && !s.writer.Fill(output.pos)) {
      s.failure = errno != 0 ? errno : EIO;
      return s.failure;
    }
    if (input.pos == input.size && (output.pos < output.size || s.pending == 0)) return 0;
  }
}

int RestoringStream::Finish() {
  State& s = *state_;
  if (s.failure != 0) return s.failure;
  if (s.pending != 0) {
    s.failure = kCompressorTruncated;
    return s.failure;
  }
  if (!s.writer.Finish()) s.failure = errno != 0 ? errno : EIO;
  return s.failure;
}

}  // namespace vxfer::platform
