// The data phase of a send on the server's side: the protocol number and the volume's place in
// the file, the IdentifyReply, one DataAck per DataBlock (given as soon as the block is in, while
// a worker decrypts, checks, restores and joins it), and the EndReply with the volume's verdict.
#include <algorithm>
#include <array>
#include <cstring>

#include "block_pipeline.h"
#include "server_codes.h"
#include "session_run.h"
#include "upload_store.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "volume_joiner.h"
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

}  // namespace

void SessionRun::ReceiveUpload(OpenedRequest& opened, const OperatorRecord& op) {
  const fmt::Record& header = opened.header;
  fmt::Record& request = opened.request;
  const int volume = ParseDecimal(fmt::View(header, fmt::kHdrVolumeNumber), 4);
  const int count = ParseDecimal(fmt::View(header, fmt::kHdrVolumeCount), 4);
  const int plain_size = ParseDecimal(fmt::View(header, fmt::kHdrPlainSize), 8);
  const int data_size = ParseDecimal(fmt::View(request, fmt::kReqVolumeDataSize), 8);
  const int block_size = ParseDecimal(fmt::View(request, fmt::kReqBlockSize), 8);
  if (volume < 1 || count < 1 || volume > count || data_size < 0 || plain_size < 0 ||
      block_size < 1 || block_size > fmt::kMaxBlockSize) {
    note_ = "bad volume fields";
    EndWith(kResultMalformed, 0);
    return;
  }

  // The first volume of a new send opens a new file; later volumes and resumed sends name the
  // file they belong to by its protocol number, and must be its next volume.
  const int txn = opened.transaction;
  UploadStore& uploads = *services_.uploads;
  std::string protocol;
  std::string error;
  std::unique_ptr<UploadStore::Claim> claim;
  // The file is let go before the last answer: the client's next volume may follow at once.
  const auto end_with = [&](int code, int code2) {
    claim.reset();
    EndWith(code, code2);
  };
  std::int64_t start = 0;
  if (volume == 1 && txn != kTxnSendResumed && txn != kTxnTestSendResumed) {
    protocol = services_.protocols->Next(&error);
    UploadInfo info = InfoOf(opened, op, count);
    info.protocol = protocol;
    if (protocol.empty() || !uploads.Create(info, &error)) {
      note_ = "cannot start the file: " + error;
      EndWith(kResultStorageFailed, 0);
      return;
    }
    claim = uploads.ClaimFile(protocol, services_.settings.busy_wait_ms);
  } else {
    protocol = std::string(fmt::View(request, fmt::kReqProtocol));
    const auto record = IsProtocol(protocol) ? uploads.Find(protocol) : std::nullopt;
    // Only the operator who started the file may add to it.
    if (!record || record->operator_key != op.Key()) {
      note_ = "unknown protocol";
      EndWith(kResultUnknownProtocol, 0);
      return;
    }
    claim = uploads.ClaimFile(protocol, services_.settings.busy_wait_ms);
    if (!claim) {
      note_ = "protocol " + protocol + " busy in another session";
      EndWith(kResultFileBusy, 0);
      return;
    }
    // The next volume, or the last one joined again (its answer may have been lost).
    const std::vector<JoinedVolume> joined = uploads.Joined(protocol);
    const int done = static_cast<int>(joined.size());
    if (count != record->volume_count || (volume != done + 1 && volume != done)) {
      note_ = "protocol " + protocol + " volume " + std::to_string(volume) + "/" +
              std::to_string(count) + " out of order after " + std::to_string(done);
      end_with(kResultOutOfOrder, 0);
      return;
    }
    if (volume > 1) start = joined[static_cast<std::size_t>(volume - 2)].end;
  }
  const std::string name = Trimmed(request, fmt::kReqTransaction);
  PutField(fmt::At(request, fmt::kReqProtocol), protocol);
  note_ = "protocol " + protocol + " volume " + std::to_string(volume) + "/" +
          std::to_string(count) + " named " + (name.empty() ? "-" : name) + note_;

  VolumeTarget target;
  target.joined_path = uploads.JoinedPath(protocol);
  target.start = start;
  target.payload_size = data_size;
  target.plain_size = plain_size;
  target.key = Bytes16(header, fmt::kHdrCipherKey);
  target.digest = Bytes16(header, fmt::kHdrDigest);
  const PayloadForm form = FormOf(opened);
  target.form = form;
  target.spool_path = uploads.SpoolPath(protocol, session_);
  VolumeJoiner joiner(std::move(target));
  if (!joiner.Open(&error)) {
    note_ += ": " + error;
    end_with(kResultStorageFailed, 0);
    return;
  }
  const std::string reply = SealedReply(opened, 0);
  if (reply.empty()) {
    joiner.Rollback();
    end_with(kResultMalformed, 0);
    return;
  }
  if (!Answer(reply)) {
    joiner.Rollback();
    return;
  }

  // Large blocks: decrypting and restoring in two threads, which then overlap. Small blocks: one
  // thread does both (one hand-over per block instead of two), or, without compression, the
  // session itself does the little work there is.
  const bool small = block_size < kWorkerFromBlockSize;
  std::vector<BlockPipeline::Work> stages;
  if (small) {
    stages.push_back([&joiner](char* data, std::size_t n) { return joiner.Add(data, n); });
  } else {
    stages.push_back([&joiner](char* data, std::size_t n) { return joiner.Decrypt(data, n); });
    stages.push_back([&joiner](char* data, std::size_t n) { return joiner.Restore(data, n); });
  }
  const std::size_t depth = std::max(kPipelineLeastDepth,
                                     kPipelineBytes / static_cast<std::size_t>(block_size));
  BlockPipeline pipeline(std::move(stages), small && form == PayloadForm::kPlain ? 0 : depth);
  // Every way out but a good end: the worker stops and the volume's bytes are cut off again.
  const auto give_up = [&]() {
    pipeline.Abandon();
    joiner.Rollback();
  };
  std::int64_t announced = 0;
  for (;;) {
    Frame frame;
    frame.payload = pipeline.TakeBuffer();
    const ReadStatus status = Read(block_size, &frame);
    if (status != ReadStatus::kOk) {
      give_up();
      if (status == ReadStatus::kBadLength) {
        ++message_;
        note_ += ": block larger than the block size";
        end_with(kResultMalformed, 0);
      } else {
        note_ += ": client gone";
      }
      return;
    }
    if (frame.number == kMsgDataBlock && !frame.payload.empty()) {
      const auto n = static_cast<std::int64_t>(frame.payload.size());
      bytes_ += n;
      announced += n;
      int code = announced > data_size ? kResultSizeMismatch : pipeline.Failure();
      if (code != 0) {
        give_up();
        end_with(code, 0);
        return;
      }
      // The answer first: the client's next block is on its way while this one is worked on.
      if (!Answer(EncodeFrame(kMsgDataAck, 0, 0, ""))) {
        give_up();
        return;
      }
      pipeline.Submit(std::move(frame.payload));
      continue;
    }
    if (frame.number == kMsgEndRequest && frame.code != 0) {
      give_up();
      note_ += ": abandoned by the client with " + std::to_string(frame.code) + "/" +
               std::to_string(frame.code2);
      return;
    }
    if (frame.number == kMsgEndRequest) {
      int code = pipeline.Drain();
      code = code == 0 ? joiner.Finish() : (joiner.Rollback(), code);
      if (code == 0) code = CommitVolume(protocol, volume, count, joiner);
      end_with(code, 0);
      return;
    }
    give_up();
    end_with(kResultUnexpectedMessage, 0);
    return;
  }
}

int SessionRun::CommitVolume(const std::string& protocol, int volume, int count,
                             VolumeJoiner& joiner) {
  UploadStore& uploads = *services_.uploads;
  std::string error;
  const auto record = uploads.Find(protocol);
  // The volumes together must give back the file the client announced.
  if (volume == count && (!record || joiner.end() != record->input_size)) {
    note_ += ": joined size " + std::to_string(joiner.end()) + " is not the file's";
    joiner.Rollback();
    return kResultRestoreFailed;
  }
  const JoinedVolume joined{volume, joiner.end(), HexDigest(joiner.digest().data())};
  if (!uploads.RecordVolume(protocol, joined, &error) ||
      (volume == count && !uploads.Complete(protocol, joiner.end(), &error))) {
    note_ += ": " + error;
    joiner.Rollback();
    return kResultStorageFailed;
  }
  return kResultAccepted;
}

}  // namespace vxfer::server
