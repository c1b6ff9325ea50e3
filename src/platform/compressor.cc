// The volume compressor and its restorer over libzstd's streaming interface.
#include "platform/compressor.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/direct_io.h"
#include "platform/file_io.h"
#include "platform/frame_restorer.h"
#include "platform/restoring_stream.h"
#include "platform/stream_reader.h"
#include "platform/write_behind_stream.h"

namespace vxfer::platform {
namespace {

constexpr std::size_t kMinBuffer = 64 * 1024;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

int LibraryError(std::size_t ret) {
  return kCompressorLibraryError + static_cast<int>(ZSTD_getErrorCode(ret));
}

// Runs `body` on the opened files and removes the target when it fails.
template <typename Body>
int WithFiles(const std::string& source, const std::string& target, Body body) {
  UniqueFd in = OpenForReading(source.c_str());
  if (!in.valid()) return errno;
  UniqueFd out = CreateFresh(target.c_str());
  if (!out.valid()) return errno;
  int result = body(in.get(), out.get());
  if (!out.Reset() && result == 0) result = errno;
  if (result != 0) ::unlink(target.c_str());
  return result;
}

}  // namespace

namespace {

// Compresses `remaining` bytes that `read` gives, piece by piece, as one frame. The pieces are
// half the buffer each, whoever reads them, so that the same bytes always give the same frame.
template <typename Read>
int CompressPieces(std::span<char> buffer, int level, unsigned long long remaining, Read read,
                   const CompressedSink& sink) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return ENOMEM;
  std::size_t ret = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  if (!ZSTD_isError(ret)) ret = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  // The size taken now travels in the frame: a file that changes while it is read fails.
  if (!ZSTD_isError(ret)) ret = ZSTD_CCtx_setPledgedSrcSize(cctx.get(), remaining);
  if (ZSTD_isError(ret)) return LibraryError(ret);

  const std::size_t half = buffer.size() / 2;
  char* in_area = buffer.data();
  char* out_area = buffer.data() + half;
  for (;;) {
    const ssize_t n = read(in_area, half);
    if (n < 0) return errno;
    const bool last = static_cast<std::size_t>(n) < half;
    const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input{in_area, static_cast<std::size_t>(n), 0};
    bool finished = false;
    while (!finished) {
      ZSTD_outBuffer output{out_area, half, 0};
      ret = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(ret)) return LibraryError(ret);
      if (output.pos > 0 && !sink(out_area, output.pos)) return kCompressorSinkFailed;
      finished = last ? ret == 0 : input.pos == input.size;
    }
    if (last) return 0;
  }
}

}  // namespace

int CompressStream(int in, std::span<char> buffer, int level, const CompressedSink& sink) {
  if (buffer.size() < kMinBuffer) return kCompressorBadBuffer;
  struct stat st {};
  if (::fstat(in, &st) != 0) return errno;
  const off_t position = ::lseek(in, 0, SEEK_CUR);
  const auto remaining = static_cast<unsigned long long>(
      st.st_size - (position > 0 && position <= st.st_size ? position : 0));
  return CompressPieces(
      buffer, level, remaining, [in](char* data, std::size_t n) { return ReadFull(in, data, n); },
      sink);
}

int CompressRange(int in, std::int64_t offset, std::int64_t length, std::span<char> buffer,
                  int level, const CompressedSink& sink) {
  if (buffer.size() < kMinBuffer) return kCompressorBadBuffer;
  if (offset < 0 || length < 0) return EINVAL;
  std::int64_t at = offset;
  const std::int64_t end = offset + length;
  const auto read = [&](char* data, std::size_t n) -> ssize_t {
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), end - at));
    const ssize_t got = ReadAt(in, data, n, at);
    if (got > 0) at += got;
    return got;
  };
  const int result =
      CompressPieces(buffer, level, static_cast<unsigned long long>(length), read, sink);
  // A file that ends inside the range gave a frame of fewer bytes than were asked for.
  return result == 0 && at != end ? kCompressorTruncated : result;
}

int CompressFile(const std::string& source, const std::string& target, std::span<char> buffer,
                 int level) {
  if (buffer.size() < kMinBuffer) return kCompressorBadBuffer;
  return WithFiles(source, target, [&](int in, int out) -> int {
    int write_error = 0;
    const int result = CompressStream(in, buffer, level, [&](char* data, std::size_t size) {
      if (WriteFull(out, data, size)) return true;
      write_error = errno;
      return false;
    });
    return result == kCompressorSinkFailed ? write_error : result;
  });
}

int DecompressFile(const std::string& source, const std::string& target, std::span<char> buffer) {
  if (buffer.size() < kMinBuffer) return kCompressorBadBuffer;
  return WithFiles(source, target,
                   [&](int in, int out) -> int { return DecompressStream(in, out, buffer); });
}

int DecompressToSink(int in, std::span<char> buffer, const CompressedSink& sink) {
  if (buffer.size() < kMinBuffer) return kCompressorBadBuffer;
  // The first half of the buffer takes the input, the second the restored bytes for the sink.
  class ToSink final : public RestoreOutput {
   public:
    ToSink(std::span<char> area, const CompressedSink& sink) : area_(area), sink_(sink) {}
    int Room(std::span<char>* area) override {
      *area = area_;
      return 0;
    }
    int Fill(std::size_t n) override { return sink_(area_.data(), n) ? 0 : kCompressorSinkFailed; }

   private:
    std::span<char> area_;
    const CompressedSink& sink_;
  };
  const std::size_t half = buffer.size() / 2;
  ToSink output(buffer.subspan(half, half), sink);
  FrameRestorer restorer;
  // The compressed file was written once and is read once: past the page cache where that
  // pays, as the stream writer wrote it.
  const off_t start = ::lseek(in, 0, SEEK_CUR);
  if (start < 0) return errno;
  StreamReader reader(in, start, DirectIoPays(half));
  for (;;) {
    const ssize_t n = reader.Read(buffer.data(), half);
    if (n < 0) return errno;
    if (n == 0) return restorer.End();
    if (const int r = restorer.Take(buffer.data(), static_cast<std::size_t>(n), output); r != 0) {
      return r;
    }
  }
}

int DecompressStream(int in, int out, std::span<char> buffer) {
  if (buffer.size() < kMinBuffer) return kCompressorBadBuffer;
  const off_t read_from = ::lseek(in, 0, SEEK_CUR);
  const off_t write_from = ::lseek(out, 0, SEEK_CUR);
  if (read_from < 0 || write_from < 0) return errno;
  // The compressed file was written once and is read once, the restored file is written once
  // and not read back soon: both past the page cache where that pays (platform/direct_io.h).
  // The restoring stream writes behind, on a thread of its own, while the next pieces restore.
  StreamReader reader(in, read_from, DirectIoPays(buffer.size()));
  RestoringStream restoring(out, write_from, DirectIoPays(WriteBehindStream::kPiece));
  for (;;) {
    const ssize_t n = reader.Read(buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (n == 0) return restoring.Finish();
    if (const int r = restoring.Take(buffer.data(), static_cast<std::size_t>(n)); r != 0) return r;
  }
}

}  // namespace vxfer::platform
