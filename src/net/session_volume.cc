// The encrypted volume file of a sending session: opening it, reading it block by block (each
// block read ahead while the one before it is on the wire) into the message buffer, and the
// EndRequest that ends a transfer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "net/framing.h"
#include "net/session.h"
#include "net/session_steps.h"
#include "net/volume_files.h"
#include "platform/direct_io.h"
#include "platform/file_io.h"
#include "platform/stream_reader.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/decimal.h"
#include "util/path_probe.h"
#include "util/read_ahead.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// Blocks read ahead of the one on the wire: the next one is ready when the answer arrives, and
// the memory stays a few blocks; small blocks up to a megabyte's worth, so that the reading
// thread wakes once for many of them.
constexpr std::size_t kReadAheadDepth = 2;
constexpr std::size_t kReadAheadBytes = std::size_t{1} << 20;

// The reader of the volume's data blocks, started at the first block the session asks for: the
// data is read only once the server has accepted the identification.
ReadAhead& VolumeReader(RunContext& ctx) {
  SessionState& s = ctx.session;
  if (!s.read_ahead) {
    // Never more than a block, than the buffer holds, or than the volume announced.
    const std::size_t block = static_cast<std::size_t>(std::max<std::int64_t>(
        std::min<std::int64_t>(ctx.settings.block_size,
                               static_cast<std::int64_t>(s.buffer.size()) - fmt::kHeaderSize),
        0));
    // The volume file is read back once, from where the file's position stands (after its
    // head, or a resumed part); straight from the disk where that pays for blocks of this size.
    const int fd = s.volume_fd.get();
    auto reader = std::make_shared<platform::StreamReader>(fd, ::lseek(fd, 0, SEEK_CUR),
                                                           platform::DirectIoPays(block));
    s.read_ahead = std::make_unique<ReadAhead>(
        [reader](char* data, std::size_t n, int* error) -> std::int64_t {
          const ssize_t count = reader->Read(data, n);
          if (count < 0) *error = errno;
          return count;
        },
        static_cast<std::int64_t>(s.volume_data_size) - s.transferred, block, fmt::kHeaderSize,
        s.buffer.size(), std::max(kReadAheadDepth, kReadAheadBytes / s.buffer.size()));
  }
  return *s.read_ahead;
}

int FailVolume(RunContext& ctx, int code2) {
  session_detail::CloseVolumeFile(ctx);
  ctx.session.message.code = kCodeVolumeFile;
  ctx.session.message.code2 = code2;
  return kSessionNotStarted;
}

}  // namespace

namespace session_detail {

void EnsureBuffer(RunContext& ctx, std::size_t bytes) {
  if (ctx.session.buffer.size() < bytes) ctx.session.buffer.resize(bytes);
}

void MarkVolumeDigits(RunContext& ctx) {
  // No path, or no digits in it (an identification-only run): nothing is marked.
  SetVolumeDigits(ctx, ctx.transfer.current_volume);
}

void CloseVolumeFile(RunContext& ctx) {
  ctx.session.read_ahead.reset();  // its thread reads the file: stopped first
  ctx.session.volume_fd.Reset();
}

int OpenSendingVolume(RunContext& ctx) {
  const std::string& path = ctx.paths.volume_file;
  int kind = 0;
  std::int64_t size = 0;
  const int probe = ProbePath64(path, kProbeModeNonEmpty, &kind, &size);
  if (probe != kProbeExists) return FailVolume(ctx, probe == kProbeEmptyOrPresent ? 1 : kind);

  CloseVolumeFile(ctx);
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  if (!file.valid()) return FailVolume(ctx, errno);
  const int fd = file.get();
  ctx.session.volume_fd = std::move(file);

  fmt::Record& header = ctx.records.volume_header;
  const fmt::Field plain = fmt::kVolPlainHeader;
  if (platform::ReadFull(fd, header.data() + plain.offset, static_cast<std::size_t>(plain.width)) !=
      plain.width) {
    return FailVolume(ctx, plain.width);
  }
  EnsureBuffer(ctx, fmt::kHeaderSize + fmt::kSealedPairSize);
  char* payload = ctx.session.buffer.data() + fmt::kHeaderSize;
  const int sealed_width = fmt::kVolSealedHeader.width;
  if (platform::ReadFull(fd, payload, static_cast<std::size_t>(sealed_width)) != sealed_width) {
    return FailVolume(ctx, sealed_width);
  }

  // The data size travels as 8 digits: a larger volume cannot be announced.
  const std::int64_t data_size = size - fmt::kVolDataOffset;
  if (data_size > fmt::kMaxVolumeDataSize) return FailVolume(ctx, EFBIG);
  ctx.session.volume_data_size = static_cast<std::int32_t>(data_size);

  fmt::Record& request = ctx.records.request;
  FormatDecimal(fmt::At(request, fmt::kReqVolumeDataSize), ctx.session.volume_data_size, nullptr,
                fmt::kReqVolumeDataSize.width);
  const auto password = fmt::View(ctx.records.templ, fmt::kTplPassword);
  std::copy(password.begin(), password.end(), fmt::At(request, fmt::kReqPassword).begin());
  fmt::PutLe64(fmt::At(request, fmt::kReqInputSize).data(), ctx.transfer.input_file_size);
  fmt::PutLe64(fmt::At(request, fmt::kReqPayloadTotal).data(), ctx.transfer.payload_total);
  return 0;
}

}  // namespace session_detail

int SendNextBlock(RunContext& ctx) {
  SessionState& s = ctx.session;
  MessageRecord& m = s.message;
  if (s.transferred == 0) {
    char progress_text[48];
    std::snprintf(progress_text, sizeof progress_text, "Envio do volume %d/%d",
                  ctx.transfer.current_volume, ctx.transfer.volume_count);
    ctx.output.BeginProgress(progress_text, static_cast<std::uint64_t>(s.volume_data_size));
  }
  // The block comes in its own buffer, read while the one before it was on the wire; the buffer
  // given back is read into later.
  int error = 0;
  const std::int64_t count = VolumeReader(ctx).Take(s.buffer, &error);
  m.length = static_cast<std::int32_t>(std::max<std::int64_t>(count, 0));
  if (count <= 0) {
    EndTransfer(ctx, kCodeBlockIo, error);
    return -1;
  }
  s.transferred += static_cast<std::int32_t>(count);
  ctx.output.progress().Advance(static_cast<std::uint64_t>(s.transferred));
  if (s.transferred == s.volume_data_size) {
    session_detail::CloseVolumeFile(ctx);
    ctx.output.progress().End();
  }
  return 0;
}

void EndTransfer(RunContext& ctx, int code, int code2) {
  MessageRecord& m = ctx.session.message;
  m.number = kMsgEndRequest;
  m.length = 0;
  m.code = code;
  m.code2 = code2;
  m.last_sent = kMsgEndRequest;
  // The client abandons the session: the send ends it (its result is the session's failure).
  if (code != 0) (void)SendFramedMessage(ctx.session, ctx.session.connection, ctx.TraceOutput());
}

}  // namespace vxfer
