// DriveSession: preparation, connection, identification and the exchange loop of one session.
#include "net/session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "net/block_source.h"
#include "net/connection.h"
#include "net/framing.h"
#include "net/session_steps.h"
#include "run/output.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using session_detail::ReplyOutcome;
using session_detail::Session;

// Ties the connection to the session for the length of the call: on every return the shared
// pointer is cleared and the source's file released (the connection object closes its socket).
class SessionScope {
 public:
  SessionScope(Session& session, CMySock& connection) : session_(session) {
    session_.state().connection = &connection;
  }
  ~SessionScope() {
    session_.state().connection = nullptr;
    if (session_.links.source != nullptr) session_.links.source->Close();
  }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  Session& session_;
};

void AppendPeerAddress(Session& session, CMySock& connection) {
  std::array<char, 16> ip{};
  (void)connection.PeerName(ip, {});  // on failure the suffix names no address
  session.request.host = session_detail::HostWithPeerAddress(session.request.host, ip.data());
}

// code2 of the IdentifyRequest: 4 for the transactions 60 to 62 when the routine asks for it,
// 0 when the request names a transaction, otherwise what the previous session left.
void SetIdentifyCode2(Session& session) {
  const int txn = session.request.transaction;
  MessageRecord& m = session.message();
  const char first =
      session.records().request[static_cast<std::size_t>(fmt::kReqTransaction.offset)];
  if (txn >= kTxnDownloadConfig && txn <= kTxnLogon && session.request.identify_with_code2_four) {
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
int PrepareIdentification(Session& session, int* payload_length) {
  SessionRequest& r = session.request;
  SessionState& s = session.state();
  session_detail::EnsureBuffer(
      session, static_cast<std::size_t>(std::max(r.block_size, 0)) + fmt::kHeaderSize);
  if (s.capacity <= 0) s.capacity = r.block_size + fmt::kHeaderSize;
  if (IsSendTransaction(r.transaction)) {
    if (const int result = session_detail::OpenSendingVolume(session); result != 0) return result;
  }
  fmt::Record& request = session.records().request;
  if (!r.compressed) request[fmt::kReqUncompressed.offset] = '1';
  FormatDecimal(fmt::At(request, fmt::kReqBlockSize), r.block_size, nullptr,
                fmt::kReqBlockSize.width);
  *payload_length = session_detail::SealIdentification(session);
  return *payload_length < 0 ? kSessionNotStarted : kGoOn;
}

// Connection: the socket, the log line that names the server, the connection, and the host
// text with the peer's address. kGoOn, or kSessionNoSocket or kSessionFailed with code and
// code2 set.
int ConnectToServer(Session& session, CMySock& connection) {
  MessageRecord& m = session.message();
  const SessionRequest& r = session.request;
  if (!connection.Create(0, kSocketStream, 0, nullptr)) {
    m.code = kCodeConnect;
    m.code2 = connection.LastError();
    return kSessionNoSocket;
  }
  char text[160];
  std::snprintf(text, sizeof text, "Conectando-se ao Servidor %s na porta %d.", r.host.c_str(),
                r.port);
  session.links.output.WriteMessage(kMsgLog, text);
  if (!connection.Connect(r.host.c_str(), r.port)) {
    m.code = kCodeConnect;
    m.code2 = connection.LastError();
    return kSessionFailed;
  }
  AppendPeerAddress(session, connection);
  return kGoOn;
}

// The identification message, the first the exchange sends.
void StartIdentification(Session& session, int payload_length) {
  MessageRecord& m = session.message();
  m.last_sent = m.number = kMsgIdentifyRequest;
  m.length = payload_length;
  m.code = session.request.transaction;
  SetIdentifyCode2(session);
  m.flags = kSessionStart;
}

// Exchange loop: one message out, one message back, until the session ends. The session's
// result.
int ExchangeMessages(Session& session) {
  SessionState& s = session.state();
  MessageRecord& m = s.message;
  for (;;) {
    const bool sent_ahead = (m.flags & kSessionRequestSent) != 0;
    m.flags &= ~kSessionRequestSent;
    if ((!sent_ahead && !SendFramedMessage(s, s.connection, session.links.trace)) ||
        !ReceiveFramedMessage(s, s.connection, session.links.trace))
      break;
    if (m.number == kMsgEndReply) break;
    if (m.number != m.last_sent + 1) {
      m.code2 = m.number;
      m.code = kCodeWrongReply;
      return kSessionFailed;
    }
    if (m.number == kMsgIdentifyReply) {
      const ReplyOutcome outcome = session_detail::HandleIdentifyReply(session);
      if (outcome == ReplyOutcome::kFailed) return kSessionFailed;
      if (outcome == ReplyOutcome::kFinished) break;
    } else {
      m.number = m.last_sent;
      if (m.last_sent == kMsgBlockRequest) {
        (void)session_detail::StoreReceivedBlock(session);
      } else if (m.last_sent == kMsgDataBlock) {
        if (s.transferred < s.volume_data_size) {
          (void)session_detail::SendNextBlock(session);
        } else {
          session_detail::EndTransfer(session, 0, 0);
        }
      }
    }
    if (m.flags & kSessionFailure) break;
  }
  return SessionResult(m);
}

SessionOutcome OutcomeOf(const Session& session, int result) {
  SessionOutcome outcome;
  outcome.result = result;
  outcome.code = session.links.state.message.code;
  outcome.code2 = session.links.state.message.code2;
  outcome.records = session.request.records;
  outcome.host = session.request.host;
  outcome.block_size = session.request.block_size;
  outcome.volume_count = session.request.volume_count;
  return outcome;
}

// The session over a connection: connected here when `connect` says so.
int Drive(Session& session, CMySock& connection, bool connect) {
  SessionScope scope(session, connection);
  int payload_length = 0;
  if (const int r = PrepareIdentification(session, &payload_length); r != kGoOn) return r;
  if (connect) {
    if (const int r = ConnectToServer(session, connection); r != kGoOn) return r;
  }
  StartIdentification(session, payload_length);
  return ExchangeMessages(session);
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

SessionOutcome DriveSession(const SessionRequest& request, SessionLinks links) {
  Session session{request, links};
  CMySock connection(request.send_retry_limit, request.send_retry_delay_ms);
  connection.SetTimeout(request.receive_timeout_seconds);
  const int result = Drive(session, connection, true);
  return OutcomeOf(session, result);
}

SessionOutcome DriveSessionOver(const SessionRequest& request, SessionLinks links,
                                CMySock& connection) {
  Session session{request, links};
  const int result = Drive(session, connection, false);
  return OutcomeOf(session, result);
}

}  // namespace vxfer
