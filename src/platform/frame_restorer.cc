// The restoring loop over libzstd's streaming interface.
#include "platform/frame_restorer.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>

#include "platform/compressor.h"

namespace vxfer::platform {
namespace {

int Refusal(std::size_t ret) {
  return kCompressorLibraryError + static_cast<int>(ZSTD_getErrorCode(ret));
}

}  // namespace

FrameRestorer::FrameRestorer() : context_(ZSTD_createDCtx()) {
  if (context_ == nullptr) {
    refused_ = ENOMEM;
    return;
  }
  const std::size_t set =
      ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kRestoreWindowLogMax);
  if (ZSTD_isError(set)) refused_ = Refusal(set);
}

FrameRestorer::~FrameRestorer() { ZSTD_freeDCtx(context_); }

int FrameRestorer::Take(const char* data, std::size_t count, RestoreOutput& output) {
  if (refused_ != 0) return refused_;
  ZSTD_inBuffer input{data, count, 0};
  // Until the input is used up and the decoder has nothing more to give: its output stopped
  // short of the area's end, or the frame has just ended (another call would only open the
  // next frame, and leave it open).
  for (;;) {
    std::span<char> area;
    if (const int code = output.Room(&area); code != 0) return code;
    ZSTD_outBuffer out{area.data(), area.size(), 0};
    pending_ = ZSTD_decompressStream(context_, &out, &input);
    if (ZSTD_isError(pending_)) {
      refused_ = Refusal(pending_);
      return refused_;
    }
    if (out.pos > 0) {
      if (const int code = output.Fill(out.pos); code != 0) return code;
    }
    if (input.pos == input.size && (out.pos < out.size || pending_ == 0)) return 0;
  }
}

int FrameRestorer::End() const {
  if (refused_ != 0) return refused_;
  return pending_ == 0 ? 0 : kCompressorTruncated;
}

}  // namespace vxfer::platform
