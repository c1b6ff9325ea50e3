// Sending and receiving framed messages, with the -X trace lines.
#include "net/framing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "net/connection.h"
#include "platform/socket.h"
#include "run/output.h"
#include "run/session_state.h"
#include "util/cp1252.h"
#include "wire/message_header.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

void Trace(Output* trace, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Trace(Output* trace, const char* format, ...) {
  if (trace == nullptr) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  trace->WriteMessage(kMsgTransient, text);
}

void TraceMessage(Output* trace, const MessageRecord& m, const char* format) {
  Trace(trace, format, m.number, m.code, m.code2, m.length);
}

bool Fail(MessageRecord& m, int code, int code2) {
  m.flags |= kSessionFailure;
  m.code = code;
  m.code2 = code2;
  return false;
}

}  // namespace

bool SendFramedMessage(SessionState& session, CMySock* connection, Output* trace) {
  MessageRecord& m = session.message;
  if (m.flags & kSessionFailure) return false;
  std::vector<char>& buffer = session.buffer;
  m.length += fmt::kHeaderSize;
  const std::int32_t total = m.length;
  // A message the buffer cannot hold was never built: refuse it rather than send stray bytes.
  if (total < fmt::kHeaderSize || static_cast<std::size_t>(total) > buffer.size()) {
    return Fail(m, kCodeSendFailed, platform::kWsaInvalidArgument);
  }
  EncodeMessageHeader(MessageHeader{m.number, m.code, total, m.code2}, buffer.data());
  TraceMessage(trace, m, "Enviando mensagem %d código %d/%d, com %d bytes."_cp);

  if (connection == nullptr) return Fail(m, kCodeSendFailed, kConnWrongState);
  const int sent = connection->Send(buffer.data(), total, 0);
  if (sent != total) {
    return Fail(m, kCodeSendFailed, sent < 0 ? connection->LastError() : 0);
  }
  bool result = true;
  if (m.number == kMsgEndRequest && m.code != 0) {
    m.flags |= kSessionFailure;  // the client has abandoned the session: no reply is awaited
    result = false;
  }
  TraceMessage(trace, m, "Enviada mensagem %d código %d/%d, com %d bytes."_cp);
  return result;
}

bool ReceiveFramedMessage(SessionState& session, CMySock* connection, Output* trace) {
  MessageRecord& m = session.message;
  if (m.flags & kSessionFailure) return false;
  Trace(trace, "Aguardando recebimento de mensagem %d.", m.last_sent + 1);

  std::vector<char>& buffer = session.buffer;
  if (connection == nullptr) return Fail(m, kCodeReceiveFailed, kConnWrongState);
  // Never past the buffer, whatever the capacity says.
  const int limit = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(session.capacity, 0)), buffer.size()));
  int received = 0;
  bool have_header = false;
  // The receive wait is the whole message's: a peer that trickles its bytes cannot hold the
  // session longer than one wait.
  const long long deadline = connection->MessageDeadline();
  while (received < limit) {
    const int n = connection->ReceiveBefore(buffer.data() + received, limit - received, 0, deadline);
    if (n < 0) return Fail(m, kCodeReceiveFailed, connection->LastError());
    if (n == 0) return Fail(m, kCodeReceiveFailed, 0);  // closed, or the wait expired
    received += n;
    if (!have_header && received >= fmt::kHeaderSize) {
      const MessageHeader header = DecodeMessageHeader(buffer.data());
      m.number = header.number;
      m.code = header.code;
      m.length = header.length;
      m.code2 = header.code2;
      have_header = true;
      // A length that cannot describe a message in this buffer ends the receive at once.
      if (m.length < fmt::kHeaderSize || m.length > limit) {
        return Fail(m, kCodeReceiveFailed, 0);
      }
    }
    if (have_header) {
      if (received == m.length) {
        TraceMessage(trace, m, "Recebida mensagem %d código %d/%d, com %d bytes."_cp);
        return true;
      }
      // More bytes than the message holds: the stream is out of step.
      if (received > m.length) return Fail(m, kCodeReceiveFailed, 0);
    }
  }
  return Fail(m, kCodeReceiveFailed, 0);  // the buffer filled without a whole message
}

}  // namespace vxfer
