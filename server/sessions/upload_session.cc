// The data phase of a send on the server's side: the protocol number and the volume's place in
// the file, the IdentifyReply, one DataAck per DataBlock (given as soon as the block is in, while
// a worker decrypts, checks, restores and joins it), and the EndReply with the volume's verdict.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "protocol/block_pipeline.h"
#include "protocol/server_codes.h"
#include "protocol/volume_joiner.h"
#include "sessions/session_run.h"
#include "stores/upload_store.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::server {
namespace {

// Blocks that may wait for the workers (with those they work on): enough for this many bytes,
// and at least a few blocks, so that the client goes on sending through a short stall of the
// workers (a slow write); at most that much block memory per session.
constexpr std::size_t kPipelineBytes = 4 << 20;
constexpr std::size_t kPipelineLeastDepth = 4;
// Below this block size the work on a block is not split between two threads; without
// compression the session itself does it after the block's answer: handing a block over costs a
// thread wake-up, more than the work on a small block, which is done before the client's next
// block arrives anyway.
constexpr int kWorkerFromBlockSize = 65536;
// Small blocks are gathered into batches of about this size before they are handed over: one
// thread wake-up per batch instead of one per block. The bytes are worked on as one stream
// (the cipher, the digest and the restoration do not see where a block ended).
constexpr std::size_t kBatchBytes = 256 << 10;

std::array<std::uint8_t, 16> Bytes16(const fmt::Record& r, fmt::Field f) {
  std::array<std::uint8_t, 16> out{};
  std::memcpy(out.data(), r.data() + f.offset, out.size());
  return out;
}

bool IsProtocol(std::string_view text) {
  return text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string Trimmed(const fmt::Record& r, fmt::Field f) {
  return std::string(TrimRight(fmt::View(r, f)));
}

UploadInfo InfoOf(const OpenedRequest& opened, const OperatorRecord& op, int count) {
  const fmt::Record& header = opened.header;
  const fmt::Record& request = opened.request;
  UploadInfo info;
  info.operator_key = op.Key();
  info.institution = op.institution;
  info.transaction = opened.transaction;
  info.document = Trimmed(header, fmt::kHdrDocument);
  info.transaction_name = Trimmed(request, fmt::kReqTransaction);
  info.file_name = Trimmed(header, fmt::kHdrFileName);
  info.cnpj_base = Trimmed(header, fmt::kHdrCnpjBase);
  info.prepared = Trimmed(header, fmt::kHdrPreparationTime);
  // Without -O the field still holds the record template's blanks and zeros.
  const std::string_view observation = fmt::View(request, fmt::kReqObservation);
  if (observation != std::string(24, ' ') + "00000000") {
    info.observation = std::string(TrimRight(observation));
  }
  if (fmt::View(request, fmt::kReqOtherOperator) != fmt::View(header, fmt::kHdrOperator)) {
    info.other_operator = KeyOfId20(fmt::View(request, fmt::kReqOtherOperator));
  }
  const std::string_view referenced = fmt::View(request, fmt::kReqReferencedProtocol);
  if (IsProtocol(referenced)) info.referenced = std::string(referenced);
  info.volume_count = count;
  info.input_size = fmt::GetLe64(request.data() + fmt::kReqInputSize.offset);
  info.payload_total = fmt::GetLe64(request.data() + fmt::kReqPayloadTotal.offset);
  info.compressed = request[fmt::kReqUncompressed.offset] != '1';
  info.extra_text = opened.extra_text;
  return info;
}

// How the volume's payload restores: compressed sends to a network destination carry a zip
// archive (the client's zip bridge), other compressed sends a zstd frame.
PayloadForm FormOf(const OpenedRequest& opened) {
  if (opened.request[fmt::kReqUncompressed.offset] == '1') return PayloadForm::kPlain;
  return opened.transaction == kTxnSendNetwork ? PayloadForm::kZipArchive : PayloadForm::kZstd;
}

// The work on a block. Large blocks: decrypting and restoring as two lanes of the block pool,
// which then overlap. Small blocks: one lane does both (one hand-over per block instead of two),
// or, without compression, the session itself does the little work there is.
std::vector<BlockPipeline::Work> BlockWork(VolumeJoiner& joiner, bool small) {
  std::vector<BlockPipeline::Work> stages;
  if (small) {
    stages.push_back([&joiner](char* data, std::size_t n) { return joiner.Add(data, n); });
  } else {
    stages.push_back([&joiner](char* data, std::size_t n) { return joiner.Decrypt(data, n); });
    stages.push_back([&joiner](char* data, std::size_t n) { return joiner.Restore(data, n); });
  }
  return stages;
}

// Hands the blocks of a volume over to the pipeline, small ones gathered into batches first.
class BlockBatcher {
 public:
  BlockBatcher(BlockPipeline& pipeline, bool batching, int block_size)
      : pipeline_(pipeline), batching_(batching), block_size_(block_size) {}
  // The buffer the next block is read into.
  std::vector<char> NextBuffer() {
    return batching_ ? std::move(incoming_) : pipeline_.TakeBuffer();
  }
  // Takes a block read into a buffer of NextBuffer.
  void Add(std::vector<char> block) {
    if (!batching_) {
      pipeline_.Submit(std::move(block));
      return;
    }
    if (batch_.capacity() == 0) {
      batch_ = pipeline_.TakeBuffer();
      batch_.clear();
      batch_.reserve(kBatchBytes + static_cast<std::size_t>(block_size_));
    }
    batch_.insert(batch_.end(), block.begin(), block.end());
    incoming_ = std::move(block);
    if (batch_.size() >= kBatchBytes) Flush();
  }
  // Hands over what is gathered.
  void Flush() {
    if (!batch_.empty()) pipeline_.Submit(std::exchange(batch_, {}));
  }

 private:
  BlockPipeline& pipeline_;
  const bool batching_;
  const int block_size_;
  std::vector<char> incoming_;  // small blocks arrive here, then join the batch
  std::vector<char> batch_;     // small blocks not yet handed over
};

}  // namespace

// One volume of a send on its way in: its fields, its file, and where its bytes go.
struct UploadVolume {
  int volume = 0;
  int count = 0;
  int plain_size = 0;
  int data_size = 0;
  int block_size = 0;
  std::string protocol;
  // The file is the session's while it holds the claim; let go before the last answer: the
  // client's next volume may follow at once.
  std::unique_ptr<UploadStore::Claim> claim;
  std::int64_t start = 0;  // where the volume's restored bytes begin in the joined file
  VolumeIntake intake = VolumeIntake::kAppend;
};

void SessionRun::ReceiveUpload(OpenedRequest& opened, const OperatorRecord& op) {
  UploadVolume up;
  const fmt::Record& header = opened.header;
  up.volume = ParseDecimal(fmt::View(header, fmt::kHdrVolumeNumber), 4);
  up.count = ParseDecimal(fmt::View(header, fmt::kHdrVolumeCount), 4);
  up.plain_size = ParseDecimal(fmt::View(header, fmt::kHdrPlainSize), 8);
  up.data_size = ParseDecimal(fmt::View(opened.request, fmt::kReqVolumeDataSize), 8);
  up.block_size = ParseDecimal(fmt::View(opened.request, fmt::kReqBlockSize), 8);
  if (up.volume < 1 || up.count < 1 || up.volume > up.count || up.data_size < 0 ||
      up.plain_size < 0 || up.block_size < 1 || up.block_size > fmt::kMaxBlockSize) {
    note_ = "bad volume fields";
    EndWith(kResultMalformed, 0);
    return;
  }
  const bool placed = up.volume == 1 && opened.transaction != kTxnSendResumed &&
                              opened.transaction != kTxnTestSendResumed
                          ? StartFile(opened, op, up)
                          : PlaceInFile(opened, op, up);
  if (!placed) return;
  const std::string name = Trimmed(opened.request, fmt::kReqTransaction);
  PutField(fmt::At(opened.request, fmt::kReqProtocol), up.protocol);
  note_ = "protocol " + up.protocol + " volume " + std::to_string(up.volume) + "/" +
          std::to_string(up.count) + " named " + (name.empty() ? "-" : name) + note_;

  VolumeJoiner joiner(TargetOf(opened, up));
  std::string error;
  if (const int code = joiner.Open(&error); code != kResultAccepted) {
    note_ += ": " + error;
    EndUpload(up, code);
    return;
  }
  const std::string reply = SealedReply(opened, 0);
  if (reply.empty()) {
    joiner.Rollback();
    EndUpload(up, kResultMalformed);
    return;
  }
  if (!Answer(reply)) {
    joiner.Rollback();
    return;
  }
  ReceiveBlocks(up, FormOf(opened), joiner);
}

void SessionRun::EndUpload(UploadVolume& up, int code) {
  up.claim.reset();
  EndWith(code, 0);
}

bool SessionRun::StartFile(const OpenedRequest& opened, const OperatorRecord& op,
                           UploadVolume& up) {
  std::string error;
  up.protocol = services_.protocols->Next(&error);
  UploadInfo info = InfoOf(opened, op, up.count);
  info.protocol = up.protocol;
  if (up.protocol.empty() || !services_.uploads->Create(info, &error)) {
    note_ = "cannot start the file: " + error;
    EndWith(kResultStorageFailed, 0);
    return false;
  }
  up.claim = services_.uploads->ClaimFile(up.protocol, services_.settings.busy_wait_ms);
  return true;
}

bool SessionRun::PlaceInFile(const OpenedRequest& opened, const OperatorRecord& op,
                             UploadVolume& up) {
  // Later volumes and resumed sends name the file they belong to by its protocol number, and
  // must be its next volume.
  UploadStore& uploads = *services_.uploads;
  up.protocol = std::string(fmt::View(opened.request, fmt::kReqProtocol));
  const auto record = IsProtocol(up.protocol) ? uploads.Find(up.protocol) : std::nullopt;
  // Only the operator who started the file may add to it.
  if (!record || record->operator_key != op.Key()) {
    note_ = "unknown protocol";
    EndWith(kResultUnknownProtocol, 0);
    return false;
  }
  up.claim = uploads.ClaimFile(up.protocol, services_.settings.busy_wait_ms);
  if (!up.claim) {
    note_ = "protocol " + up.protocol + " busy in another session";
    EndWith(kResultFileBusy, 0);
    return false;
  }
  std::string error;
  if (!uploads.Recover(up.protocol, record->volume_count, &error)) {
    note_ = "protocol " + up.protocol + " cannot be recovered: " + error;
    EndUpload(up, kResultStorageFailed);
    return false;
  }
  // The next volume, or the last one joined again (its answer may have been lost).
  const std::vector<JoinedVolume> joined = uploads.Joined(up.protocol);
  const int done = static_cast<int>(joined.size());
  if (up.count != record->volume_count || (up.volume != done + 1 && up.volume != done)) {
    note_ = "protocol " + up.protocol + " volume " + std::to_string(up.volume) + "/" +
            std::to_string(up.count) + " out of order after " + std::to_string(done);
    EndUpload(up, kResultOutOfOrder);
    return false;
  }
  if (up.volume > 1) up.start = joined[static_cast<std::size_t>(up.volume - 2)].end;
  if (up.volume == done) {
    // An accepted volume again: the same one is only checked; another is built aside and
    // replaces the accepted one only once it has passed every check.
    const JoinedVolume& accepted = joined.back();
    const bool same =
        accepted.digest == HexDigest(Bytes16(opened.header, fmt::kHdrDigest).data()) &&
        accepted.end - up.start == up.plain_size;
    up.intake = same ? VolumeIntake::kVerifyOnly : VolumeIntake::kSideFile;
  }
  return true;
}

VolumeTarget SessionRun::TargetOf(const OpenedRequest& opened, const UploadVolume& up) const {
  UploadStore& uploads = *services_.uploads;
  VolumeTarget target;
  target.intake = up.intake;
  if (up.intake == VolumeIntake::kSideFile) {
    target.joined_path = uploads.SidePath(up.protocol);
    target.prefix_path = uploads.CurrentJoinedPath(up.protocol);
  } else {
    target.joined_path = uploads.PartPath(up.protocol);
  }
  target.start = up.start;
  target.payload_size = up.data_size;
  target.plain_size = up.plain_size;
  target.key = Bytes16(opened.header, fmt::kHdrCipherKey);
  target.digest = Bytes16(opened.header, fmt::kHdrDigest);
  target.form = FormOf(opened);
  target.block_size = static_cast<std::size_t>(up.block_size);
  target.spool_path = uploads.SpoolPath(up.protocol, session_);
  target.pool = services_.block_pool;
  return target;
}

void SessionRun::ReceiveBlocks(UploadVolume& up, PayloadForm form, VolumeJoiner& joiner) {
  const bool small = up.block_size < kWorkerFromBlockSize;
  // Batches only where blocks are handed over: the session's own work on a small plain block
  // (decrypting, digesting, and writing it into the page cache) fits in the wait for the next
  // one. Handed over instead, the work of a batch holds a core of a small machine for a while,
  // in the way of the two ends' exchange: a 1 GiB -S -B8192 send went at 166-176 MB/s that way
  // against 198-205 MB/s with the work here, on 2 cores.
  const bool inline_work = small && form == PayloadForm::kPlain;
  const bool batching = small && !inline_work;
  const std::size_t unit = batching ? kBatchBytes : static_cast<std::size_t>(up.block_size);
  const std::size_t depth = std::max(kPipelineLeastDepth, kPipelineBytes / unit);
  BlockPipeline pipeline(services_.block_pool, BlockWork(joiner, small), inline_work ? 0 : depth);
  // Every way out but a good end: the work stops and the volume's bytes are cut off again.
  const auto give_up = [&]() {
    pipeline.Abandon();
    joiner.Rollback();
  };
  BlockBatcher batcher(pipeline, batching, up.block_size);
  std::int64_t announced = 0;
  for (;;) {
    Frame frame;
    frame.payload = batcher.NextBuffer();
    const ReadStatus status = Read(up.block_size, &frame);
    if (status != ReadStatus::kOk) {
      give_up();
      EndAfterFailedRead(up, status);
      return;
    }
    if (frame.number == kMsgDataBlock && !frame.payload.empty()) {
      const auto n = static_cast<std::int64_t>(frame.payload.size());
      bytes_ += n;
      announced += n;
      const int code = announced > up.data_size ? kResultSizeMismatch : pipeline.Failure();
      if (code != 0) {
        give_up();
        EndUpload(up, code);
        return;
      }
      // The answer first: the client's next block is on its way while this one is worked on.
      if (!Answer(EncodeFrame(kMsgDataAck, 0, 0, ""))) {
        give_up();
        return;
      }
      batcher.Add(std::move(frame.payload));
      continue;
    }
    if (frame.number == kMsgEndRequest && frame.code != 0) {
      give_up();
      note_ += ": abandoned by the client with " + std::to_string(frame.code) + "/" +
               std::to_string(frame.code2);
      return;
    }
    if (frame.number == kMsgEndRequest) {
      batcher.Flush();
      EndUpload(up, VolumeVerdict(up, pipeline, joiner));
      return;
    }
    give_up();
    EndUpload(up, kResultUnexpectedMessage);
    return;
  }
}

void SessionRun::EndAfterFailedRead(UploadVolume& up, ReadStatus status) {
  if (status == ReadStatus::kBadLength) {
    ++message_;
    note_ += ": block larger than the block size";
    EndUpload(up, kResultMalformed);
  } else {
    note_ += ": client gone";
  }
}

int SessionRun::VolumeVerdict(const UploadVolume& up, BlockPipeline& pipeline,
                              VolumeJoiner& joiner) {
  const int code = pipeline.Drain();
  if (code != 0) {
    joiner.Rollback();
    return code;
  }
  const int finished = joiner.Finish();
  if (finished != 0) return finished;
  return CommitVolume(up.protocol, up.volume, up.count, up.intake, joiner);
}

int SessionRun::CommitVolume(const std::string& protocol, int volume, int count,
                             VolumeIntake intake, VolumeJoiner& joiner) {
  UploadStore& uploads = *services_.uploads;
  std::string error;
  const auto record = uploads.Find(protocol);
  // The volumes together must give back the file the client announced.
  if (volume == count && (!record || joiner.end() != record->input_size)) {
    note_ += ": joined size " + std::to_string(joiner.end()) + " is not the file's";
    joiner.Rollback();
    return kResultRestoreFailed;
  }
  const UploadStore::StepHook step = [this](const char* name) { CrashIfPlanned(name); };
  const JoinedVolume joined{volume, joiner.end(), HexDigest(joiner.digest().data())};
  // Recording the volume is the one step that accepts it.
  bool recorded = true;
  if (intake == VolumeIntake::kAppend) {
    recorded = uploads.RecordVolume(protocol, joined, &error, step);
  } else if (intake == VolumeIntake::kSideFile) {
    recorded = uploads.RecordSideVolume(protocol, joined, &error, step);
  }
  if (!recorded) {
    note_ += ": " + error;
    joiner.Rollback();
    return kResultStorageFailed;
  }
  // An accepted volume stays accepted: a completion that fails is done again when the client,
  // without a good answer, sends the last volume again (or by the next session on the file).
  if (volume == count && !uploads.IsComplete(protocol) &&
      !uploads.Complete(protocol, joiner.end(), &error, step)) {
    note_ += ": " + error;
    return kResultStorageFailed;
  }
  return kResultAccepted;
}

}  // namespace vxfer::server
