// The data phase of a send on the server's side: the protocol number, the IdentifyReply, then one
// DataAck per DataBlock and the EndReply once the volume's size and digest have been checked.
#include <array>
#include <cstring>

#include "awaiting_store.h"
#include "net/protocol_codes.h"
#include "net/record_format.h"
#include "server_codes.h"
#include "session_run.h"
#include "upload_store.h"
#include "util/decimal.h"
#include "util/text_field.h"

namespace vxfer::server {
namespace {

std::array<std::uint8_t, 16> Bytes16(const fmt::Record& r, fmt::Field f) {
  std::array<std::uint8_t, 16> out{};
  std::memcpy(out.data(), r.data() + f.offset, out.size());
  return out;
}

bool IsProtocol(std::string_view text) {
  return text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void SessionRun::ReceiveUpload(OpenedRequest& opened, const OperatorRecord& op) {
  const fmt::Record& header = opened.header;
  fmt::Record& request = opened.request;
  const int volume = ParseDecimal(fmt::View(header, fmt::kHdrVolumeNumber), 4);
  const int count = ParseDecimal(fmt::View(header, fmt::kHdrVolumeCount), 4);
  const int data_size = ParseDecimal(fmt::View(request, fmt::kReqVolumeDataSize), 8);
  const int block_size = ParseDecimal(fmt::View(request, fmt::kReqBlockSize), 8);
  if (volume < 1 || count < 1 || volume > count || data_size < 0) {
    note_ = "bad volume fields";
    EndWith(kResultMalformed, 0);
    return;
  }

  // The first volume of a new send opens a new file; later volumes and resumed sends name the
  // file they belong to by its protocol number.
  const int txn = opened.transaction;
  std::string protocol;
  std::string error;
  if (volume == 1 && txn != kTxnSendResumed && txn != kTxnTestSendResumed) {
    protocol = services_.protocols->Next(&error);
    UploadInfo info;
    info.protocol = protocol;
    info.operator_key = op.Key();
    info.transaction = txn;
    info.document = std::string(TrimRight(fmt::View(header, fmt::kHdrDocument)));
    info.file_name = std::string(TrimRight(fmt::View(header, fmt::kHdrFileName)));
    info.volume_count = count;
    info.input_size = fmt::GetLe64(fmt::At(request, fmt::kReqInputSize).data());
    info.payload_total = fmt::GetLe64(fmt::At(request, fmt::kReqPayloadTotal).data());
    info.extra_text = opened.extra_text;
    if (protocol.empty() || !services_.uploads->Create(info, &error)) {
      note_ = "cannot start the file: " + error;
      EndWith(kResultStorageFailed, 0);
      return;
    }
  } else {
    protocol = std::string(fmt::View(request, fmt::kReqProtocol));
    if (!IsProtocol(protocol) || !services_.uploads->Exists(protocol)) {
      note_ = "unknown protocol";
      EndWith(kResultUnknownProtocol, 0);
      return;
    }
  }
  PutField(fmt::At(request, fmt::kReqProtocol), protocol);
  note_ = "protocol " + protocol + " volume " + std::to_string(volume) + "/" +
          std::to_string(count) + note_;

  const std::string part = services_.uploads->PartPath(protocol, volume, session_);
  VolumeReceiver receiver(part, data_size, Bytes16(header, fmt::kHdrCipherKey),
                          Bytes16(header, fmt::kHdrDigest));
  if (!receiver.Open(&error)) {
    note_ += ": " + error;
    EndWith(kResultStorageFailed, 0);
    return;
  }
  const std::string reply = SealedReply(opened, 0);
  if (reply.empty()) {
    receiver.Discard();
    EndWith(kResultMalformed, 0);
    return;
  }
  if (!Answer(reply)) {
    receiver.Discard();
    return;
  }

  for (;;) {
    Frame frame;
    const ReadStatus status = Read(block_size, &frame);
    if (status != ReadStatus::kOk) {
      receiver.Discard();
      if (status == ReadStatus::kBadLength) {
        ++message_;
        note_ += ": block larger than the block size";
        EndWith(kResultMalformed, 0);
      } else {
        note_ += ": client gone";
      }
      return;
    }
    if (frame.number == kMsgDataBlock && !frame.payload.empty()) {
      bytes_ += static_cast<std::int64_t>(frame.payload.size());
      if (const int code = receiver.Add(frame.payload.data(), frame.payload.size()); code != 0) {
        receiver.Discard();
        EndWith(code, 0);
        return;
      }
      if (!Answer(EncodeFrame(kMsgDataAck, 0, 0, ""))) {
        receiver.Discard();
        return;
      }
      continue;
    }
    if (frame.number == kMsgEndRequest && frame.code != 0) {
      receiver.Discard();
      note_ += ": abandoned by the client with " + std::to_string(frame.code) + "/" +
               std::to_string(frame.code2);
      return;
    }
    if (frame.number == kMsgEndRequest) {
      int code = receiver.Finish();
      if (code == 0 && !services_.uploads->Commit(part, protocol, volume, count, &error)) {
        note_ += ": " + error;
        code = kResultStorageFailed;
      }
      EndWith(code, 0);
      return;
    }
    receiver.Discard();
    EndWith(kResultUnexpectedMessage, 0);
    return;
  }
}

}  // namespace vxfer::server
