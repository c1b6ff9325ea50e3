// The blocks of a reception: decrypted, digested, written, and joined or restored as they arrive;
// after the last one the digest is checked and the received file finished.
#include "incoming/volume_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "incoming/joined_as_received.h"
#include "incoming/received_volumes.h"
#include "incoming/restore.h"
#include "incoming/restored_as_received.h"
#include "platform/direct_io.h"
#include "platform/reception_file.h"
#include "platform/stream_writer.h"
#include "run/run_context.h"
#include "run/volume_files.h"
#include "util/block_stage.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// How much of a received volume is written before its writeback is started again.
constexpr std::size_t kWritebackStretch = 8 * 1048576;
// Below this block size the work on a block is done in the session's thread, while the server
// prepares the next block: it fits in that wait, where a thread of its own would take a core
// from the exchange (measured: 8 KiB receptions 15-30% slower in a stage).
constexpr std::size_t kStageFromBlockSize = 65536;
// From there on the work runs in threads of its own while the next blocks arrive, a batch of
// this many bytes at a time: smaller blocks are gathered into one first. Handing each 64 KiB
// block from thread to thread took a dozen waits and wake-ups, more than the work it moved; a
// batch pays them once per megabyte. The cipher and the digest run on across blocks, so a batch
// is worked on exactly as its blocks one by one would be.
constexpr std::size_t kBatchBytes = 1048576;
// Batches that may wait for the stage or be in its hands at once, beside the one filling: one
// for each of its two steps, and one waiting.
constexpr std::size_t kStageDepth = 3;

using Writer = ReceivedVolumeSink::Writer;

// Decrypts and digests one block of the volume.
int OpenBlock(Writer& writer, char* data, std::size_t size) {
  CipherApply(writer.crypto, data, data, size);
  DigestAdd(writer.crypto, data, size);
  return 0;
}

// Writes one opened block into the volume file. 0, or the errno value of the write.
int WriteBlock(Writer& writer, const char* data, std::size_t size) {
  if (!writer.stream->Write(data, size)) return errno != 0 ? errno : EIO;
  // The disk starts on what went through the page cache while the next blocks arrive, so the
  // flush that ends the volume waits for little more than its last stretch.
  writer.written_since_writeback += size;
  if (writer.written_since_writeback >= kWritebackStretch) {
    platform::StartWriteback(writer.file.get());
    writer.written_since_writeback = 0;
  }
  return 0;
}

// Writes one opened block into the received file where the volume is joined as it arrives. A
// refusal only gives the joining up (the stream keeps it, and its end tells): the volume file
// holds the block.
int JoinBlock(Writer& writer, const char* data, std::size_t size) {
  if (writer.joined) (void)writer.joined->Write(data, size);
  return 0;
}

// Restores one opened block into the received file where the volume is restored as it
// arrives. A failure only gives that up (found at the volume's end): the volume file holds the
// block.
int RestoreBlock(Writer& writer, const char* data, std::size_t size) {
  if (writer.restored) writer.restored->Take(data, size);
  return 0;
}

bool IsPlainVolume(const RunContext& ctx) {
  return ctx.settings.compression == 0 && ctx.transfer.transaction_number != kTxnReceiveNetwork;
}

}  // namespace

ReceivedVolumeSink::ReceivedVolumeSink(RunContext& ctx)
    : ctx_(ctx), writer_{ctx.crypto, {}, nullptr, nullptr, 0} {}

ReceivedVolumeSink::~ReceivedVolumeSink() = default;

int ReceivedVolumeSink::BeginVolume(const AnnouncedVolume& volume) {
  stage_.reset();
  writer_.stream.reset();
  writer_.file.Reset();
  writer_.written_since_writeback = 0;
  batch_fill_ = 0;
  platform::UniqueFd file = platform::CreateFreshFile(ctx_.paths.volume_file.c_str());
  if (!file.valid()) return errno;
  writer_.file = std::move(file);
  // A volume begun again restores from its start. The restoring before it goes first: it
  // removes its temporary by name, which the new one is about to make again.
  writer_.restored.reset();
  writer_.restored =
      RestoreAsReceived(ctx_, volume.volume_count, writer_.file.get(), volume.data_size);
  block_size_ = volume.block_size;
  // A received volume is read again at most once, by its restoring or joining: the page cache
  // gains it little, and where new pages are dear it costs more than the disk. Blocks worked on
  // in the session's thread are written behind it (incoming/reception_stream.h).
  const std::size_t piece = BlockBytes();
  const bool behind = WorkedHere();
  writer_.stream = std::make_unique<ReceptionStream>(writer_.file.get(), 0,
                                                     platform::DirectIoPays(piece), behind);
  writer_.joined = IsPlainVolume(ctx_) ? JoinAsReceived(ctx_, piece, behind) : nullptr;
  volume_count_ = volume.volume_count;
  data_size_ = volume.data_size;
  const auto digest = fmt::View(volume.volume_header, fmt::kHdrDigest);
  std::copy_n(digest.begin(), expected_digest_.size(), expected_digest_.begin());
  CipherStart(writer_.crypto, 2, fmt::View(volume.volume_header, fmt::kHdrCipherKey).data(),
              kDecrypt);
  DigestStart(writer_.crypto, 1);
  return 0;
}

int ReceivedVolumeSink::PendingFailure() { return stage_ ? stage_->Failure() : 0; }

int ReceivedVolumeSink::Store(std::vector<char>& buffer, std::size_t size, bool last) {
  if (WorkedHere()) return WorkHere(buffer.data() + fmt::kHeaderSize, size);
  const std::size_t block = BlockBytes();
  if (block >= kBatchBytes) return Submit(buffer, fmt::kHeaderSize, size, last);
  // A smaller block joins the batch; the batch goes once the next block might not fit.
  // Its bytes start on the disk's boundary inside the buffer: the writers take a whole batch
  // from there without copying it first.
  constexpr std::size_t kRoom = kBatchBytes + platform::StreamWriter::kAlignment;
  if (batch_.size() < kRoom) batch_.resize(kRoom);
  const std::size_t start = platform::PaddingToAlignment(batch_.data());
  std::copy_n(buffer.data() + fmt::kHeaderSize, size, batch_.data() + start + batch_fill_);
  batch_fill_ += size;
  if (!last && batch_fill_ + block <= kBatchBytes) return 0;
  const std::size_t filled = std::exchange(batch_fill_, 0);
  // A volume of less than a batch: its few blocks are worked on here, with no thread made.
  if (!stage_ && last) return WorkHere(batch_.data() + start, filled);
  return Submit(batch_, start, filled, last);
}

std::size_t ReceivedVolumeSink::BlockBytes() const {
  return static_cast<std::size_t>(std::max(block_size_, 1));
}

bool ReceivedVolumeSink::WorkedHere() const {
  // A volume restored as it arrives has much more work per block than the exchange's wait:
  // its blocks go to the stage, whatever their size.
  return BlockBytes() < kStageFromBlockSize && !writer_.restored;
}

int ReceivedVolumeSink::WorkHere(char* data, std::size_t size) {
  (void)OpenBlock(writer_, data, size);
  const int written = WriteBlock(writer_, data, size);
  if (written != 0) return written;
  (void)RestoreBlock(writer_, data, size);
  return JoinBlock(writer_, data, size);
}

int ReceivedVolumeSink::Submit(std::vector<char>& buffer, std::size_t offset, std::size_t size,
                               bool last) {
  if (!stage_) {
    // Digesting a batch and writing the ones before it go on at once, on both cores; the two
    // writes of a volume joined as it arrives wait for the disk side by side.
    Writer* writer = &writer_;
    std::vector<BlockStage::Work> steps{
        [writer](char* block, std::size_t bytes) { return OpenBlock(*writer, block, bytes); },
        [writer](char* block, std::size_t bytes) { return WriteBlock(*writer, block, bytes); }};
    if (writer_.joined) {
      steps.emplace_back(
          [writer](char* block, std::size_t bytes) { return JoinBlock(*writer, block, bytes); });
    }
    if (writer_.restored) {
      steps.emplace_back(
          [writer](char* block, std::size_t bytes) { return RestoreBlock(*writer, block, bytes); });
    }
    // One batch more in the stage's hands for each step past the first two.
    const std::size_t depth = kStageDepth + steps.size() - 2;
    stage_ = std::make_unique<BlockStage>(std::move(steps), depth);
  }
  stage_->Submit(buffer, offset, size);
  return last ? stage_->Drain() : 0;
}

VolumeEnd ReceivedVolumeSink::FinishVolume() {
  stage_.reset();
  if (writer_.file.valid()) {
    // What the stream still holds goes to the file first.
    const bool finished = writer_.stream == nullptr || writer_.stream->Finish();
    const int finish_error = errno;
    writer_.stream.reset();
    if (!finished) {
      (void)writer_.file.Reset();
      return {kCodeBlockIo, finish_error != 0 ? finish_error : EIO};
    }
    // A plain volume stays for the joining and for a resume: on the disk, not only in the cache.
    const bool flushed = !IsPlainVolume(ctx_) || platform::FlushFile(writer_.file.get());
    const int flush_error = errno;
    if (!writer_.file.Reset() || !flushed) return {kCodeBlockIo, flushed ? errno : flush_error};
  }
  CipherEnd(writer_.crypto);
  std::array<char, 16> digest{};
  DigestEnd(writer_.crypto, digest.data());
  EndJoinedVolume(ctx_, std::move(writer_.joined), digest == expected_digest_);
  // A volume that did not check takes its restored part with it.
  std::unique_ptr<RestoredAsReceived> restored = std::move(writer_.restored);
  if (digest != expected_digest_) return {kCodeDigestMismatch, 0};
  if (IsPlainVolume(ctx_)) {
    // Flushed to the disk with its folder entry before the session loop lets the resume base
    // name the next volume, and noted with its size and digest for the checks of a resume and
    // of the joining.
    ReceivedVolume received;
    received.size = data_size_;
    received.digest = digest;
    NoteReceivedVolume(ctx_.transfer.reception, ctx_.transfer.current_volume, received);
    if (!platform::FlushFolderOf(ctx_.paths.volume_file)) return {kCodeBlockIo, errno};
  }
  VolumeEnd end;
  if (const int result = RestoreReceivedFile(ctx_, std::move(restored)); result != 0) {
    end = {kCodeRestoreFailed, result};
  } else if (JoinReceivedVolumes(ctx_, volume_count_) != 1) {
    end = {kCodeJoinFailed, 0};
  }
  // A volume that served only its restoring goes; plain volumes stay for a resume.
  if (ctx_.settings.compression > 0 || ctx_.transfer.transaction_number == kTxnReceiveNetwork) {
    RemoveCurrentVolumeFile(ctx_);
  }
  return end;
}

}  // namespace vxfer
