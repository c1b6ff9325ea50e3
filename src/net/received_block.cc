// The blocks of a receiving session: decrypted, digested and written as they arrive; after the
// last one the digest is checked and the received file restored or joined.
#include "net/received_block.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/framing.h"
#include "net/received_volumes.h"
#include "net/session.h"
#include "platform/compressor.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/block_stage.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr std::size_t kRestoreBuffer = 1048576;
// How much of a received volume is written before its writeback is started again.
constexpr std::size_t kWritebackStretch = 8 * 1048576;
// From this block size on, the work on a block runs in its own thread while the next one
// arrives; below it a hand-over between threads costs more than the work it moves.
constexpr int kStageFromBlockSize = 65536;
// Blocks that may wait for the stage or be in its hands at once, beside the one arriving: one
// for each of its two steps, and one waiting.
constexpr std::size_t kStageDepth = 3;

// Decrypts and digests one block of the volume.
int OpenBlock(RunContext& ctx, char* data, std::size_t size) {
  CipherApply(ctx.crypto, data, data, size);
  DigestAdd(ctx.crypto, data, size);
  return 0;
}

// Writes one opened block into the volume file. 0, or the errno value of the write.
int WriteBlock(RunContext& ctx, const char* data, std::size_t size) {
  SessionState& s = ctx.session;
  if (!platform::WriteFull(s.volume_fd.get(), data, size)) return errno != 0 ? errno : EIO;
  // The disk starts on what was written while the next blocks arrive, so the flush that ends
  // the volume waits for little more than its last stretch.
  s.written_since_writeback += size;
  if (s.written_since_writeback >= kWritebackStretch) {
    platform::StartWriteback(s.volume_fd.get());
    s.written_since_writeback = 0;
  }
  return 0;
}

int WorkOnBlock(RunContext& ctx, char* data, std::size_t size) {
  (void)OpenBlock(ctx, data, size);
  return WriteBlock(ctx, data, size);
}

// Decompresses the volume file into the temporary beside `target`; the temporary is removed on
// failure. 0, or the restorer's result (an errno value for a file error).
int Decompress(RunContext& ctx, const std::string& target) {
  if (ctx.work_buffer.size() < kRestoreBuffer) ctx.work_buffer.resize(kRestoreBuffer);
  const std::string temporary = ReceptionTemporary(target);
  platform::UniqueFd in = platform::OpenWorkFileForReading(ctx.paths.volume_file.c_str());
  if (!in.valid()) return errno;
  platform::UniqueFd out = platform::CreateFreshFile(temporary.c_str());
  if (!out.valid()) return errno;
  int result = platform::DecompressStream(in.get(), out.get(), ctx.Work());
  // On the disk before the answer that lets the server count the file as delivered.
  if (result == 0 && !platform::FlushFile(out.get())) result = errno;
  if (!out.Reset() && result == 0) result = errno;
  if (result == 0 && !platform::FlushFolderOf(temporary)) result = errno;
  if (result != 0) ::unlink(temporary.c_str());
  return result;
}

// Restores a downloaded configuration into memory (its plain text never stands in a file); what
// goes beyond the largest configuration is not kept, only enough to tell that it is too large.
// 0, or the restorer's result.
int RestoreConfiguration(RunContext& ctx) {
  if (ctx.work_buffer.size() < kRestoreBuffer) ctx.work_buffer.resize(kRestoreBuffer);
  std::string& text = ctx.transfer.received_configuration;
  text.clear();
  platform::UniqueFd in = platform::OpenWorkFileForReading(ctx.paths.volume_file.c_str());
  if (!in.valid()) return errno;
  const int result =
      platform::DecompressToSink(in.get(), ctx.Work(), [&text](char* data, std::size_t size) {
        const std::size_t room = kWorkBufferSize + 1 - std::min(text.size(), kWorkBufferSize + 1);
        text.append(data, std::min(size, room));
        return true;
      });
  if (result != 0) text.clear();
  return result;
}

// Restores the received file from the checked volume into the temporary beside the target,
// which takes the target's name only once the server has answered the last volume
// (PublishReceivedFile). 0, or the value for code 63.
int RestoreReceivedFile(RunContext& ctx) {
  const int txn = ctx.transfer.transaction_number;
  if (txn == kTxnReceiveNetwork) {
    // The zip archive's files go into the reception folder itself, through the extractor the
    // routine provides.
    if (!ctx.session.extract_archive) return ENOSYS;
    return ctx.session.extract_archive(ctx, ctx.paths.volume_file, ctx.transfer.target_file);
  }
  if (ctx.settings.compression == 0) return 0;
  if (txn == kTxnDownloadConfig) {
    // Installed by the routine's completion, and only when it loads.
    return RestoreConfiguration(ctx);
  }
  if (const int r = Decompress(ctx, ctx.transfer.target_file); r != 0) return r;
  ctx.transfer.received_file_ready = true;
  return 0;
}

bool IsPlainVolume(const RunContext& ctx) {
  return ctx.settings.compression == 0 && ctx.transfer.transaction_number != kTxnReceiveNetwork;
}

// A plain volume that checked: flushed to the disk with its folder entry before the session loop
// lets the resume base name the next volume, and noted with its size and digest for the checks
// of a resume and of the joining. 0, or the errno value of the flush.
int KeepCheckedVolume(RunContext& ctx, const std::array<char, 16>& digest) {
  ReceivedVolume volume;
  volume.size = ctx.session.volume_data_size;
  volume.digest = digest;
  NoteReceivedVolume(ctx.transfer.reception, ctx.transfer.current_volume, volume);
  return platform::FlushFolderOf(ctx.paths.volume_file) ? 0 : errno;
}

}  // namespace

int StoreReceivedBlock(RunContext& ctx, std::unique_ptr<BlockStage>& stage) {
  SessionState& s = ctx.session;
  MessageRecord& m = s.message;
  const std::int64_t n = static_cast<std::int64_t>(m.length) - fmt::kHeaderSize;
  m.code = 0;
  m.length = 0;
  // A block must carry data, and no more than the volume the server announced.
  if (n <= 0 || n > static_cast<std::int64_t>(s.volume_data_size) - s.transferred) {
    EndTransfer(ctx, kCodeReceiveFailed, EPROTO);
    return -1;
  }
  // A block before this one could not be written: nothing more is asked for.
  if (const int failed = stage ? stage->Failure() : 0; failed != 0) {
    EndTransfer(ctx, kCodeBlockIo, failed);
    return -1;
  }
  char* data = s.buffer.data() + fmt::kHeaderSize;
  const auto size = static_cast<std::size_t>(n);
  if (s.transferred == 0) {
    char progress_text[48];
    std::snprintf(progress_text, sizeof progress_text, "Recebimento do volume %d/%d",
                  ctx.transfer.current_volume, ctx.transfer.volume_count);
    ctx.output.BeginProgress(progress_text, static_cast<std::uint64_t>(s.volume_data_size));
  }
  s.transferred += static_cast<std::int32_t>(n);
  const bool more = s.transferred < s.volume_data_size;
  if (more) {
    // The next BlockRequest goes out before this block is worked on: the server prepares the
    // next block meanwhile. Its header takes the bytes before the payload only.
    m.number = kMsgBlockRequest;
    if (!SendFramedMessage(ctx.session, ctx.session.connection, ctx.TraceOutput())) return -1;
    m.flags |= kSessionRequestSent;
  }
  if (!stage && ctx.settings.block_size >= kStageFromBlockSize) {
    // Digesting a block and writing the one before it go on at once, on both cores.
    stage = std::make_unique<BlockStage>(
        std::vector<BlockStage::Work>{
            [&ctx](char* block, std::size_t bytes) { return OpenBlock(ctx, block, bytes); },
            [&ctx](char* block, std::size_t bytes) { return WriteBlock(ctx, block, bytes); }},
        kStageDepth);
  }
  int failed = 0;
  if (stage) {
    stage->Submit(s.buffer, fmt::kHeaderSize, size);
    if (!more) failed = stage->Drain();
  } else {
    failed = WorkOnBlock(ctx, data, size);
  }
  if (failed != 0) {
    EndTransfer(ctx, kCodeBlockIo, failed);
    return -1;
  }
  ctx.output.progress().Advance(static_cast<std::uint64_t>(s.transferred));
  if (more) return 0;
  ctx.output.progress().End();
  return FinishReceivedVolume(ctx);
}

int FinishReceivedVolume(RunContext& ctx) {
  SessionState& s = ctx.session;
  if (s.volume_fd.valid()) {
    // A plain volume stays for the joining and for a resume: on the disk, not only in the cache.
    const bool flushed = !IsPlainVolume(ctx) || platform::FlushFile(s.volume_fd.get());
    const int flush_error = errno;
    if (!s.volume_fd.Reset() || !flushed) {
      EndTransfer(ctx, kCodeBlockIo, flushed ? errno : flush_error);
      return -1;
    }
  }
  CipherEnd(ctx.crypto);
  std::array<char, 16> digest{};
  DigestEnd(ctx.crypto, digest.data());
  if (std::memcmp(digest.data(), fmt::View(ctx.records.volume_header, fmt::kHdrDigest).data(),
                  digest.size()) != 0) {
    EndTransfer(ctx, kCodeDigestMismatch, 0);
    return -1;
  }
  if (IsPlainVolume(ctx)) {
    if (const int error = KeepCheckedVolume(ctx, digest); error != 0) {
      EndTransfer(ctx, kCodeBlockIo, error);
      return -1;
    }
  }
  const int restored = RestoreReceivedFile(ctx);
  if (restored != 0) {
    EndTransfer(ctx, kCodeRestoreFailed, restored);
  } else if (JoinReceivedVolumes(ctx) == 1) {
    EndTransfer(ctx, 0, 0);
  } else {
    EndTransfer(ctx, kCodeJoinFailed, 0);
  }
  if (ctx.settings.compression > 0 || ctx.transfer.transaction_number == kTxnReceiveNetwork) {
    ::unlink(ctx.paths.volume_file.c_str());
  }
  return -1;
}

}  // namespace vxfer
