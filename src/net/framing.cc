// Sending and receiving framed messages, with the -X trace lines.
#include "net/framing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "net/connection.h"
#include "platform/socket.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "wire/message_header.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

void Trace(RunContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Trace(RunContext& ctx, const char* format, ...) {
  if (!ctx.Flag(kFlagTrace)) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteMessage(ctx, kMsgTransient, text);
}

void TraceMessage(RunContext& ctx, const char* format) {
  const MessageRecord& m = ctx.session.message;
  Trace(ctx, format, m.number, m.code, m.code2, m.length);
}

bool Fail(RunContext& ctx, int code, int code2) {
  MessageRecord& m = ctx.session.message;
  m.flags |= kSessionFailure;
  m.code = code;
  m.code2 = code2;
  return false;
}

}  // namespace

bool SendFramedMessage(RunContext& ctx) {
  MessageRecord& m = ctx.session.message;
  if (m.flags & kSessionFailure) return false;
  std::vector<char>& buffer = ctx.session.buffer;
  m.length += fmt::kHeaderSize;
  const std::int32_t total = m.length;
  // A message the buffer cannot hold was never built: refuse it rather than send stray bytes.
  if (total < fmt::kHeaderSize || static_cast<std::size_t>(total) > buffer.size()) {
    return Fail(ctx, kCodeSendFailed, platform::kWsaInvalidArgument);
  }
  EncodeMessageHeader(MessageHeader{m.number, m.code, total, m.code2}, buffer.data());
  TraceMessage(ctx, "Enviando mensagem %d código %d/%d, com %d bytes."_cp);

  CMySock* connection = ctx.session.connection;
  if (connection == nullptr) return Fail(ctx, kCodeSendFailed, kConnWrongState);
  const int sent = connection->Send(buffer.data(), total, 0);
  if (sent != total) {
    return Fail(ctx, kCodeSendFailed, sent < 0 ? connection->LastError() : 0);
  }
  bool result = true;
  if (m.number == kMsgEndRequest && m.code != 0) {
    m.flags |= kSessionFailure;  // the client has abandoned the session: no reply is awaited
    result = false;
  }
  TraceMessage(ctx, "Enviada mensagem %d código %d/%d, com %d bytes."_cp);
  return result;
}

bool ReceiveFramedMessage(RunContext& ctx) {
  MessageRecord& m = ctx.session.message;
  if (m.flags & kSessionFailure) return false;
  Trace(ctx, "Aguardando recebimento de mensagem %d.", m.last_sent + 1);

  std::vector<char>& buffer = ctx.session.buffer;
  CMySock* connection = ctx.session.connection;
  if (connection == nullptr) return Fail(ctx, kCodeReceiveFailed, kConnWrongState);
  // Never past the buffer, whatever the capacity says.
  const int limit = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(ctx.session.capacity, 0)), buffer.size()));
  int received = 0;
  bool have_header = false;
  while (received < limit) {
    const int n = connection->Receive(buffer.data() + received, limit - received, 0);
    if (n < 0) return Fail(ctx, kCodeReceiveFailed, connection->LastError());
    if (n == 0) return Fail(ctx, kCodeReceiveFailed, 0);  // closed, or the wait expired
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
        return Fail(ctx, kCodeReceiveFailed, 0);
      }
    }
    if (have_header) {
      if (received == m.length) {
        TraceMessage(ctx, "Recebida mensagem %d código %d/%d, com %d bytes."_cp);
        return true;
      }
      // More bytes than the message holds: the stream is out of step.
      if (received > m.length) return Fail(ctx, kCodeReceiveFailed, 0);
    }
  }
  return Fail(ctx, kCodeReceiveFailed, 0);  // the buffer filled without a whole message
}

}  // namespace vxfer
