// The identification exchange of a session: sealing the control records into the
// IdentifyRequest, and opening and checking the server's IdentifyReply before the data phase.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "net/received_block.h"
#include "net/session.h"
#include "net/session_steps.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "run/output.h"
#include "run/run_context.h"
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
char* Payload(SessionState& session) { return session.buffer.data() + fmt::kHeaderSize; }

bool IsDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The reception fields of the reply, checked before anything is created or grown: the volume
// counters (taken from the first reply of a reception without compression, and then the
// server's must be the ones asked for), the block size and the volume data size, all digits.
ReplyOutcome TakeReceptionFields(RunContext& ctx) {
  const fmt::Record& header = ctx.records.volume_header;
  const fmt::Record& request = ctx.records.request;
  TransferState& t = ctx.transfer;
  if (ctx.settings.compression == 0) {
    const auto number_text = fmt::View(header, fmt::kHdrVolumeNumber);
    const auto count_text = fmt::View(header, fmt::kHdrVolumeCount);
    const int number = ParseDecimal(number_text, 4);
    const int count = ParseDecimal(count_text, 4);
    // Counters the session loop could never complete, or another volume than the one asked
    // for, are refused with the reply.
    if (!IsDigits(number_text) || !IsDigits(count_text) || number != t.current_volume ||
        count < 1 || number > count || (t.resume_state != kResumeNone && count != t.volume_count)) {
      return Refuse(ctx.session.message, kCodeSealFailed, 0);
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
    return Refuse(ctx.session.message, kCodeReceiveFailed, 0);
  }
  ctx.settings.block_size = block_size;
  ctx.session.volume_data_size = data_size;
  EnsureBuffer(ctx, static_cast<std::size_t>(block_size) + fmt::kHeaderSize);
  ctx.session.capacity = block_size + fmt::kHeaderSize;
  return ReplyOutcome::kContinue;
}

ReplyOutcome BeginReception(RunContext& ctx) {
  if (const ReplyOutcome taken = TakeReceptionFields(ctx); taken != ReplyOutcome::kContinue) {
    return taken;
  }
  CloseVolumeFile(ctx);
  platform::UniqueFd file = platform::CreateFreshFile(ctx.paths.volume_file.c_str());
  if (!file.valid()) {
    ctx.session.message.code = kCodeVolumeFile;
    ctx.session.message.code2 = errno;
    return ReplyOutcome::kFinished;
  }
  ctx.session.volume_fd = std::move(file);

  MessageRecord& m = ctx.session.message;
  m.last_sent = m.number = kMsgBlockRequest;
  if (ctx.transfer.current_volume == 1) {
    Say(ctx.output, "%s", "Iniciando a recepção do Arquivo."_cp);
  } else {
    Say(ctx.output, "Iniciando a recepção do volume %d/%d do Arquivo."_cp,
        ctx.transfer.current_volume, ctx.transfer.volume_count);
  }
  m.length = 0;
  CipherStart(ctx.crypto, 2, fmt::At(ctx.records.volume_header, fmt::kHdrCipherKey).data(),
              kDecrypt);
  DigestStart(ctx.crypto, 1);
  // An empty volume is complete at once: no block is asked for.
  if (ctx.session.volume_data_size == 0) (void)FinishReceivedVolume(ctx);
  return ReplyOutcome::kContinue;
}

}  // namespace

int SealIdentification(RunContext& ctx) {
  const int txn = ctx.transfer.transaction_number;
  const KeyBlob& blob = ServerKeyBlob(ctx.crypto);
  const std::int32_t handle = ctx.transform.handle;
  const std::string& extra = ctx.transfer.extra_text;
  const bool has_extra = extra != "*";
  const std::size_t payload_length = fmt::kSealedPairSize + (has_extra ? extra.size() : 0);
  // A long extra text gets a larger buffer rather than a refusal.
  EnsureBuffer(ctx, fmt::kHeaderSize + payload_length);
  char* payload = Payload(ctx.session);

  if (!IsSendTransaction(txn)) {
    const int r = TransformBlock(handle, ctx.records.volume_header.data(), payload, blob);
    if (r != kTransformOk) {
      ctx.session.message.code = kCodeSealFailed;
      ctx.session.message.code2 = r;
      return -1;
    }
  }
  const int r =
      TransformBlock(handle, ctx.records.request.data(), payload + fmt::kRecordSize, blob);
  if (r != kTransformOk) {
    ctx.session.message.code = kCodeSealFailed;
    ctx.session.message.code2 = r;
    return -1;
  }
  std::memcpy(ctx.session.echo_reference.data(), ctx.records.volume_header.data(),
              ctx.session.echo_reference.size());
  if (has_extra) {
    CipherStart(ctx.crypto, 2, fmt::At(ctx.records.templ, fmt::kTplCipherKey).data(), kEncrypt);
    CipherApply(ctx.crypto, extra.data(), payload + fmt::kSealedPairSize, extra.size());
    CipherEnd(ctx.crypto);
  }
  return static_cast<int>(payload_length);
}

ReplyOutcome HandleIdentifyReply(RunContext& ctx) {
  MessageRecord& m = ctx.session.message;
  // A reply without both records cannot be opened.
  if (m.length < fmt::kHeaderSize + fmt::kSealedPairSize)
    return Refuse(ctx.session.message, kCodeSealFailed, 0);
  const KeyBlob& blob = ServerKeyBlob(ctx.crypto);
  const std::int32_t handle = ctx.transform.handle;
  const char* payload = Payload(ctx.session);
  int r = TransformBlock(handle, payload, ctx.records.volume_header.data(), blob);
  if (r == kTransformOk) {
    r = TransformBlock(handle, payload + fmt::kRecordSize, ctx.records.request.data(), blob);
  }
  if (r != kTransformOk) return Refuse(ctx.session.message, kCodeSealFailed, r);

  const int txn = ctx.transfer.transaction_number;
  const fmt::Field echo = IsSendTransaction(txn) ? fmt::kEchoSending : fmt::kEchoOther;
  if (std::memcmp(ctx.records.volume_header.data() + echo.offset,
                  ctx.session.echo_reference.data() + echo.offset,
                  static_cast<std::size_t>(echo.width)) != 0) {
    return Refuse(ctx.session.message, kCodeSealFailed, 0);
  }
  if (IsIdentifyOnlyTransaction(txn)) {
    m.code = 0;
    return ReplyOutcome::kFinished;
  }

  // An event report is answered with the EndReply alone: data offered in its place has no
  // target prepared, and nothing of it is taken (no volume file is made).
  const std::string_view event(ctx.session.echo_reference.data() + fmt::kHdrEvent.offset,
                               static_cast<std::size_t>(fmt::kHdrEvent.width));
  if (!IsSendTransaction(txn) && fmt::IsEventReport(event)) {
    return Refuse(ctx.session.message, kCodeWrongReply, kMsgIdentifyReply);
  }

  if (ctx.transfer.current_volume == 1 || txn == kTxnSendResumed || txn == kTxnTestSendResumed) {
    Say(ctx.output, "%s", "Usuário/Operação validados no VORDANEX"_cp);
  }
  // Each volume counts its own bytes (the first session of a run starts from 0 as well).
  ctx.session.transferred = 0;

  if (IsSendTransaction(txn)) {
    m.last_sent = m.number = kMsgDataBlock;
    if (ctx.transfer.current_volume == 1) {
      Say(ctx.output, "%s", "Iniciando o envio do Arquivo.");
    } else {
      Say(ctx.output, "Iniciando o envio do volume %d/%d do Arquivo.", ctx.transfer.current_volume,
          ctx.transfer.volume_count);
    }
    (void)SendNextBlock(ctx);  // a failure has already abandoned the session
    return ReplyOutcome::kContinue;
  }
  return BeginReception(ctx);
}

}  // namespace vxfer::session_detail
