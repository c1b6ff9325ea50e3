// RunSession: preparation, connection, identification and the exchange loop of one session.
#include "net/session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "net/connection.h"
#include "net/framing.h"
#include "net/received_block.h"
#include "net/session_steps.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/block_stage.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using session_detail::ReplyOutcome;

// Ties the connection to the session for the length of the call: on every return the shared
// pointer is cleared and the volume file released (the connection object closes its socket).
class SessionScope {
 public:
  SessionScope(RunContext& ctx, CMySock& connection) : ctx_(ctx) {
    ctx_.session.connection = &connection;
  }
  ~SessionScope() {
    ctx_.session.connection = nullptr;
    session_detail::CloseVolumeFile(ctx_);
  }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  RunContext& ctx_;
};

void AppendPeerAddress(RunContext& ctx, CMySock& connection) {
  std::array<char, 16> ip{};
  (void)connection.PeerName(ip, {});  // on failure the suffix names no address
  ctx.settings.host = session_detail::HostWithPeerAddress(ctx.settings.host, ip.data());
}

// code2 of the IdentifyRequest: 4 for the transactions 60 to 62 (except routine V), 0 when the
// request names a transaction, otherwise what the previous session left.
void SetIdentifyCode2(RunContext& ctx) {
  const int txn = ctx.transfer.transaction_number;
  const char letter = ToUpperAscii(ctx.options.routine_letter);
  MessageRecord& m = ctx.session.message;
  const char first = ctx.records.request[static_cast<std::size_t>(fmt::kReqTransaction.offset)];
  if (txn >= kTxnDownloadConfig && txn <= kTxnLogon && letter != 'V') {
    m.code2 = 4;
  } else if (first >= 'A' && first <= 'Z') {
    m.code2 = 0;
  }
}

int SessionResult(const MessageRecord& m) {
  if (m.code != 0) return m.code == kCodeServerOutcome ? kSessionOutcome71 : kSessionFailed;
  return (m.number == kMsgIdentifyReply || m.number == kMsgEndReply) ? kSessionAccepted
                                                                     : kSessionFailed;
}

// What a phase of the session returns when the session goes on to the next one (never a
// session result).
constexpr int kGoOn = -1;

// Preparation: nothing touches the network until the identification message is sealed. kGoOn
// with the sealed payload's length in *payload_length, or kSessionNotStarted.
int PrepareIdentification(RunContext& ctx, int* payload_length) {
  session_detail::MarkVolumeDigits(ctx);
  session_detail::EnsureBuffer(
      ctx, static_cast<std::size_t>(std::max(ctx.settings.block_size, 0)) + fmt::kHeaderSize);
  if (ctx.session.capacity <= 0) ctx.session.capacity = ctx.settings.block_size + fmt::kHeaderSize;
  if (IsSendTransaction(ctx.transfer.transaction_number)) {
    if (const int r = session_detail::OpenSendingVolume(ctx); r != 0) return r;
  }
  fmt::Record& request = ctx.records.request;
  if (ctx.settings.compression == 0) request[fmt::kReqUncompressed.offset] = '1';
  FormatDecimal(fmt::At(request, fmt::kReqBlockSize), ctx.settings.block_size, nullptr,
                fmt::kReqBlockSize.width);
  *payload_length = session_detail::SealIdentification(ctx);
  return *payload_length < 0 ? kSessionNotStarted : kGoOn;
}

// Connection: the socket, the log line that names the server, the connection, and the host
// text with the peer's address. kGoOn, or kSessionNoSocket or kSessionFailed with code and
// code2 set.
int ConnectToServer(RunContext& ctx, CMySock& connection) {
  MessageRecord& m = ctx.session.message;
  if (!connection.Create(0, kSocketStream, 0, nullptr)) {
    m.code = kCodeConnect;
    m.code2 = connection.LastError();
    return kSessionNoSocket;
  }
  char text[160];
  std::snprintf(text, sizeof text, "Conectando-se ao Servidor %s na porta %d.",
                ctx.settings.host.c_str(), ctx.settings.port);
  ctx.output.WriteMessage(kMsgLog, text);
  if (!connection.Connect(ctx.settings.host.c_str(), ctx.settings.port)) {
    m.code = kCodeConnect;
    m.code2 = connection.LastError();
    return kSessionFailed;
  }
  AppendPeerAddress(ctx, connection);
  return kGoOn;
}

// The identification message, the first the exchange sends.
void StartIdentification(RunContext& ctx, int payload_length) {
  MessageRecord& m = ctx.session.message;
  m.last_sent = m.number = kMsgIdentifyRequest;
  m.length = payload_length;
  m.code = ctx.transfer.transaction_number;
  SetIdentifyCode2(ctx);
  m.flags = kSessionStart;
}

// Exchange loop: one message out, one message back, until the session ends. The session's
// result.
int ExchangeMessages(RunContext& ctx) {
  // The worker on received blocks: ended (its blocks written) before the session's scope closes
  // the file.
  std::unique_ptr<BlockStage> received_blocks;
  MessageRecord& m = ctx.session.message;
  for (;;) {
    const bool sent_ahead = (m.flags & kSessionRequestSent) != 0;
    m.flags &= ~kSessionRequestSent;
    if ((!sent_ahead &&
         !SendFramedMessage(ctx.session, ctx.session.connection, ctx.TraceOutput())) ||
        !ReceiveFramedMessage(ctx.session, ctx.session.connection, ctx.TraceOutput()))
      break;
    if (m.number == kMsgEndReply) break;
    if (m.number != m.last_sent + 1) {
      m.code2 = m.number;
      m.code = kCodeWrongReply;
      return kSessionFailed;
    }
    if (m.number == kMsgIdentifyReply) {
      const ReplyOutcome outcome = session_detail::HandleIdentifyReply(ctx);
      if (outcome == ReplyOutcome::kFailed) return kSessionFailed;
      if (outcome == ReplyOutcome::kFinished) break;
    } else {
      m.number = m.last_sent;
      if (m.last_sent == kMsgBlockRequest) {
        (void)StoreReceivedBlock(ctx, received_blocks);
      } else if (m.last_sent == kMsgDataBlock) {
        if (ctx.session.transferred < ctx.session.volume_data_size) {
          (void)SendNextBlock(ctx);
        } else {
          EndTransfer(ctx, 0, 0);
        }
      }
    }
    if (m.flags & kSessionFailure) break;
  }
  return SessionResult(m);
}

}  // namespace

namespace session_detail {

std::string HostWithPeerAddress(std::string host, std::string_view peer_address) {
  if (!host.empty() && host[0] >= '1' && host[0] <= '9') return host;
  host += ", IP=";
  host += peer_address;
  if (host.size() > static_cast<std::size_t>(kHostTextSize - 1)) {
    host.resize(static_cast<std::size_t>(kHostTextSize - 1));
  }
  return host;
}

}  // namespace session_detail

int RunSession(RunContext& ctx) {
  CMySock connection(ctx.tunables.send_retry_limit, ctx.tunables.send_retry_delay_ms);
  connection.SetTimeout(ctx.tunables.receive_timeout_seconds);
  SessionScope scope(ctx, connection);
  int payload_length = 0;
  if (const int r = PrepareIdentification(ctx, &payload_length); r != kGoOn) return r;
  if (const int r = ConnectToServer(ctx, connection); r != kGoOn) return r;
  StartIdentification(ctx, payload_length);
  return ExchangeMessages(ctx);
}

int RunSessionOver(RunContext& ctx, CMySock& connection) {
  SessionScope scope(ctx, connection);
  int payload_length = 0;
  if (const int r = PrepareIdentification(ctx, &payload_length); r != kGoOn) return r;
  StartIdentification(ctx, payload_length);
  return ExchangeMessages(ctx);
}

}  // namespace vxfer
