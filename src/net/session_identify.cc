// The identification exchange of a session: sealing the control records into the
// IdentifyRequest, and opening and checking the server's IdentifyReply before the data phase.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/block_sink.h"
#include "net/session.h"
#include "net/session_steps.h"
#include "run/output.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::session_detail {
namespace {

void Say(Output& output, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Say(Output& output, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  output.WriteMessage(kMsgConsole, text);
}

ReplyOutcome Refuse(MessageRecord& message, int code, int code2) {
  message.code = code;
  message.code2 = code2;
  return ReplyOutcome::kFailed;
}

// The payload of the message in the session's buffer.
char* Payload(Session& session) { return session.state().buffer.data() + fmt::kHeaderSize; }

bool IsDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The reception fields of the reply, checked before anything is created or grown: the volume
// counters (taken from the first reply of a reception without compression, and then the
// server's must be the ones asked for), the block size and the volume data size, all digits.
ReplyOutcome TakeReceptionFields(Session& session) {
  const fmt::Record& header = session.records().volume_header;
  const fmt::Record& request = session.records().request;
  SessionRequest& t = session.request;
  if (!t.compressed) {
    const auto number_text = fmt::View(header, fmt::kHdrVolumeNumber);
    const auto count_text = fmt::View(header, fmt::kHdrVolumeCount);
    const int number = ParseDecimal(number_text, 4);
    const int count = ParseDecimal(count_text, 4);
    // Counters the session loop could never complete, or another volume than the one asked
    // for, are refused with the reply.
    if (!IsDigits(number_text) || !IsDigits(count_text) || number != t.current_volume ||
        count < 1 || number > count || (t.resumed && count != t.volume_count)) {
      return Refuse(session.message(), kCodeSealFailed, 0);
    }
    t.volume_count = count;
  }
  const auto block_text = fmt::View(request, fmt::kReqBlockSize);
  const auto size_text = fmt::View(request, fmt::kReqVolumeDataSize);
  const int block_size = ParseDecimal(block_text, 8);
  const int data_size = ParseDecimal(size_text, 8);
  // A block size the buffer may grow to (up to the largest the program accepts), or refused.
  if (!IsDigits(block_text) || !IsDigits(size_text) || block_size < fmt::kMinBlockSize ||
      block_size > fmt::kMaxBlockSize || data_size < 0) {
    return Refuse(session.message(), kCodeReceiveFailed, 0);
  }
  t.block_size = block_size;
  session.state().volume_data_size = data_size;
  EnsureBuffer(session, static_cast<std::size_t>(block_size) + fmt::kHeaderSize);
  session.state().capacity = block_size + fmt::kHeaderSize;
  return ReplyOutcome::kContinue;
}

ReplyOutcome BeginReception(Session& session) {
  if (const ReplyOutcome taken = TakeReceptionFields(session); taken != ReplyOutcome::kContinue) {
    return taken;
  }
  const SessionRequest& r = session.request;
  MessageRecord& m = session.message();
  const AnnouncedVolume announced{session.records().volume_header, r.current_volume, r.volume_count,
                                  r.block_size, session.state().volume_data_size};
  const int error =
      session.links.sink != nullptr ? session.links.sink->BeginVolume(announced) : ENOSYS;
  if (error != 0) {
    m.code = kCodeVolumeFile;
    m.code2 = error;
    return ReplyOutcome::kFinished;
  }

  m.last_sent = m.number = kMsgBlockRequest;
  if (r.current_volume == 1) {
    Say(session.links.output, "%s", "Iniciando a recepção do Arquivo."_cp);
  } else {
    Say(session.links.output, "Iniciando a recepção do volume %d/%d do Arquivo."_cp,
        r.current_volume, r.volume_count);
  }
  m.length = 0;
  // An empty volume is complete at once: no block is asked for.
  if (session.state().volume_data_size == 0) (void)FinishReceivedVolume(session);
  return ReplyOutcome::kContinue;
}

}  // namespace

int SealIdentification(Session& session) {
  const int txn = session.request.transaction;
  CryptoState& crypto = session.links.crypto;
  const KeyBlob& blob = ServerKeyBlob(crypto);
  const std::int32_t handle = session.links.transform_handle;
  const std::string& extra = session.request.extra_text;
  ControlRecords& records = session.records();
  MessageRecord& m = session.message();
  const bool has_extra = extra != "*";
  const std::size_t payload_length = fmt::kSealedPairSize + (has_extra ? extra.size() : 0);
  // A long extra text gets a larger buffer rather than a refusal.
  EnsureBuffer(session, fmt::kHeaderSize + payload_length);
  char* payload = Payload(session);

  if (!IsSendTransaction(txn)) {
    const int r = TransformBlock(handle, records.volume_header.data(), payload, blob);
    if (r != kTransformOk) {
      m.code = kCodeSealFailed;
      m.code2 = r;
      return -1;
    }
  }
  const int r = TransformBlock(handle, records.request.data(), payload + fmt::kRecordSize, blob);
  if (r != kTransformOk) {
    m.code = kCodeSealFailed;
    m.code2 = r;
    return -1;
  }
  std::memcpy(session.state().echo_reference.data(), records.volume_header.data(),
              session.state().echo_reference.size());
  if (has_extra) {
    CipherStart(crypto, 2, fmt::At(records.templ, fmt::kTplCipherKey).data(), kEncrypt);
    CipherApply(crypto, extra.data(), payload + fmt::kSealedPairSize, extra.size());
    CipherEnd(crypto);
  }
  return static_cast<int>(payload_length);
}

ReplyOutcome HandleIdentifyReply(Session& session) {
  MessageRecord& m = session.message();
  ControlRecords& records = session.records();
  SessionState& s = session.state();
  const SessionRequest& request = session.request;
  // A reply without both records cannot be opened.
  if (m.length < fmt::kHeaderSize + fmt::kSealedPairSize) return Refuse(m, kCodeSealFailed, 0);
  const KeyBlob& blob = ServerKeyBlob(session.links.crypto);
  const std::int32_t handle = session.links.transform_handle;
  const char* payload = Payload(session);
  int r = TransformBlock(handle, payload, records.volume_header.data(), blob);
  if (r == kTransformOk) {
    r = TransformBlock(handle, payload + fmt::kRecordSize, records.request.data(), blob);
  }
  if (r != kTransformOk) return Refuse(m, kCodeSealFailed, r);

  const int txn = request.transaction;
  const fmt::Field echo = IsSendTransaction(txn) ? fmt::kEchoSending : fmt::kEchoOther;
  if (std::memcmp(records.volume_header.data() + echo.offset, s.echo_reference.data() + echo.offset,
                  static_cast<std::size_t>(echo.width)) != 0) {
    return Refuse(m, kCodeSealFailed, 0);
  }
  if (IsIdentifyOnlyTransaction(txn)) {
    m.code = 0;
    return ReplyOutcome::kFinished;
  }

  // An event report is answered with the EndReply alone: data offered in its place has no
  // target prepared, and nothing of it is taken (no volume file is made).
  const std::string_view event(s.echo_reference.data() + fmt::kHdrEvent.offset,
                               static_cast<std::size_t>(fmt::kHdrEvent.width));
  if (!IsSendTransaction(txn) && fmt::IsEventReport(event)) {
    return Refuse(m, kCodeWrongReply, kMsgIdentifyReply);
  }

  if (request.current_volume == 1 || txn == kTxnSendResumed || txn == kTxnTestSendResumed) {
    Say(session.links.output, "%s", "Usuário/Operação validados no VORDANEX"_cp);
  }
  // Each volume counts its own bytes (the first session of a run starts from 0 as well).
  s.transferred = 0;

  if (IsSendTransaction(txn)) {
    m.last_sent = m.number = kMsgDataBlock;
    if (request.current_volume == 1) {
      Say(session.links.output, "%s", "Iniciando o envio do Arquivo.");
    } else {
      Say(session.links.output, "Iniciando o envio do volume %d/%d do Arquivo.",
          request.current_volume, request.volume_count);
    }
    (void)SendNextBlock(session);  // a failure has already abandoned the session
    return ReplyOutcome::kContinue;
  }
  return BeginReception(session);
}

}  // namespace vxfer::session_detail
