// The server's session: identification, dispatch, fault injection and the log line.
#include "sessions/session_handler.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "protocol/server_codes.h"
#include "protocol/wire.h"
#include "sessions/session_run.h"
#include "sessions/transactions.h"
#include "wire/message_header.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::server {

namespace {

// The longest extra text a request may carry after its two records.
constexpr int kMaxExtraText = 1024;
// How long the server waits for a client to close after the session's last message.
constexpr int kClosingWaitMs = 10000;

// Wall-clock time for the log line's begun and answered stamps. The session's deadlines are
// measured on started_, a steady clock, so setting the system clock does not move them.
std::int64_t UnixMillis() {
  const platform::UnixTime now = platform::NowUnixTime();
  return now.seconds * 1000 + now.milliseconds;
}

}  // namespace

// The faults are picked once, by session number, so later lookups search just this session's plan.
// The session's deadline also starts here, because started_ is initialised when the object is
// constructed.
SessionRun::SessionRun(platform::Socket& socket, std::uint64_t session, std::string peer,
                       ServerServices& services)
    : socket_(socket),
      reader_(socket),
      session_(session),
      peer_(std::move(peer)),
      services_(services),
      faults_(services.faults.ForSession(session)) {}

void SessionRun::CrashIfPlanned(std::string_view step) const {
  if (CrashPlannedAt(faults_, step)) ::kill(::getpid(), SIGKILL);
}

// Faults are matched against message_, the count of client messages read so far. A delay or a
// changed number lets processing go on, so they combine with the faults tested after them; close,
// end, length and cut finish the session by returning false. After false the caller must send
// nothing more.
bool SessionRun::Answer(std::string bytes) {
  if (FindFault(faults_, FaultKind::kKill, message_) != nullptr) ::kill(::getpid(), SIGKILL);
  if (const Fault* f = FindFault(faults_, FaultKind::kDelay, message_)) {
    platform::SleepMillis(static_cast<int>(f->value));
  }
  if (FindFault(faults_, FaultKind::kClose, message_) != nullptr) {
    note_ += " [fault: closed]";
    return false;
  }
  if (const Fault* f = FindFault(faults_, FaultKind::kEnd, message_)) {
    note_ += " [fault: end " + std::to_string(f->value) + "]";
    // The planned end goes out in place of the real answer. result_ keeps what the caller stored,
    // so the note is where the log shows the code that was really sent.
    SendBytes(socket_, EncodeFrame(kMsgEndReply, static_cast<std::int32_t>(f->value),
                                   static_cast<std::int32_t>(f->value2), ""));
    DrainUntilClosed(socket_, ClosingWaitMs());
    return false;
  }
  if (const Fault* f = FindFault(faults_, FaultKind::kLength, message_)) {
    note_ += " [fault: length " + std::to_string(f->value) + "]";
    const std::int32_t number = DecodeMessageHeader(bytes.data()).number;
    // Just a header is sent: the real answer's message number with the planned length, and no
    // payload behind it.
    SendBytes(socket_, EncodeHeader(number, 0, static_cast<std::int32_t>(f->value), 0));
    DrainUntilClosed(socket_, ClosingWaitMs());
    return false;
  }
  if (const Fault* f = FindFault(faults_, FaultKind::kNumber, message_)) {
    note_ += " [fault: number " + std::to_string(f->value) + "]";
    MessageHeader header = DecodeMessageHeader(bytes.data());
    header.number = static_cast<std::int32_t>(f->value);
    EncodeMessageHeader(header, bytes.data());
  }
  if (const Fault* f = FindFault(faults_, FaultKind::kCut, message_)) {
    note_ += " [fault: cut " + std::to_string(f->value) + "]";
    // The minimum keeps resize from padding a short answer with zero bytes: a cut at 50 sends a
    // 20-byte answer whole, though the session still ends.
    bytes.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(f->value)));
    SendBytes(socket_, bytes);
    return false;
  }
  if (!SendBytes(socket_, bytes)) return false;
  // Reached only when the bytes went out, so a failed send or a fault that ended the session
  // leaves the time of the previous answer.
  answered_ms_ = UnixMillis();
  return true;
}

// The result is stored before sending, so the log line has it even when the connection fails. The
// constant false lets a caller write "return EndWith(...)" from a function whose false means the
// session is over.
bool SessionRun::EndWith(int code, int code2) {
  result_ = code;
  result_code2_ = code2;
  const bool sent = Answer(EncodeFrame(kMsgEndReply, code, code2, ""));
  if (sent) DrainUntilClosed(socket_, ClosingWaitMs());
  return false;
}

// Clamped at 0 so that a passed deadline cannot become a negative wait: with a timeout of 60000
// ms, 45000 used gives 15000 and 61000 used gives 0.
int SessionRun::SessionLeftMs() const {
  const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started_)
                        .count();
  const auto left = services_.settings.session_timeout_ms - used;
  return left > 0 ? static_cast<int>(left) : 0;
}

// The smallest of the three limits wins: with 3000 ms of the session left, the wait is at most
// 3000, not the full 10000.
int SessionRun::ClosingWaitMs() const {
  return std::min({kClosingWaitMs, services_.settings.client_timeout_ms, SessionLeftMs()});
}

ReadStatus SessionRun::Read(int max_payload, Frame* frame) {
  // Each message has its deadline, the identification a shorter one counted from the connection,
  // and the session as a whole one more: no peer holds a slot for longer.
  const ServerSettings& s = services_.settings;
  int limit = std::min(s.client_timeout_ms, SessionLeftMs());
  if (message_ == 0) limit = std::min(limit, s.identify_timeout_ms);
  // With no time left the socket is not read at all, and message_ keeps its value.
  if (limit <= 0) {
    note_ += " [session deadline]";
    return ReadStatus::kTimeout;
  }
  const ReadStatus status = reader_.Read(max_payload, limit, frame);
  // The short circuit counts a message only when it was read whole, and takes the begin time at
  // the first one. Run counts a message of bad length itself.
  if (status == ReadStatus::kOk && ++message_ == 1) begun_ms_ = UnixMillis();
  return status;
}

// The faults alter the records before they are sealed, so the client receives blocks that open
// normally but hold changed content. An empty result means sealing failed, and Run then ends the
// session as malformed.
std::string SessionRun::SealedReply(OpenedRequest& opened, int code2) {
  if (const Fault* f = FindFault(faults_, FaultKind::kEcho, 1)) {
    opened.header[static_cast<std::size_t>(f->value)] ^= 0x01;
    note_ += " [fault: echo " + std::to_string(f->value) + "]";
  }
  // Each reply fault is applied, whatever message it was planned for, so one plan can change
  // several bytes of the request record.
  for (const Fault& f : faults_) {
    if (f.kind != FaultKind::kReply) continue;
    opened.request[static_cast<std::size_t>(f.value)] = static_cast<char>(f.value2);
    note_ += " [fault: reply " + std::to_string(f.value) + "]";
  }
  std::string payload(fmt::kSealedPairSize, '\0');
  if (services_.key->MakeReplyBlock(opened.header.data(), payload.data()) != 0 ||
      services_.key->MakeReplyBlock(opened.request.data(), payload.data() + fmt::kRecordSize) !=
          0) {
    return {};
  }
  return EncodeFrame(kMsgIdentifyReply, 0, code2, payload);
}

bool SessionRun::Open(const Frame& frame, OpenedRequest* opened) {
  // Negative when the payload is shorter than the two sealed records. This must be tested before
  // the blocks are opened, since both are read at fixed offsets.
  const int extra = static_cast<int>(frame.payload.size()) - fmt::kSealedPairSize;
  if (frame.number != kMsgIdentifyRequest || extra < 0 || extra > kMaxExtraText) {
    note_ = "not an identification";
    return EndWith(kResultMalformed, 0);
  }
  opened->transaction = frame.code;
  // Stored before the records are opened, so the log line names the transaction even when they do
  // not open. operator_ can be set only afterwards, from the opened records.
  transaction_ = frame.code;
  if (services_.key->OpenBlock(frame.payload.data(), opened->header.data()) != 0 ||
      services_.key->OpenBlock(frame.payload.data() + fmt::kRecordSize, opened->request.data()) !=
          0) {
    note_ = "records do not open";
    return EndWith(kResultRecordsDoNotOpen, 0);
  }
  operator_ = KeyOfId20(opened->Id20());
  if (extra > 0) {
    // The extra text is enciphered with the key the volume header carries (the logon value).
    CryptoState crypto;
    opened->extra_text.assign(frame.payload.data() + fmt::kSealedPairSize,
                              static_cast<std::size_t>(extra));
    CipherStart(crypto, 2, fmt::At(opened->header, fmt::kHdrCipherKey).data(), kDecrypt);
    CipherApply(crypto, opened->extra_text.data(), opened->extra_text.data(),
                opened->extra_text.size());
    CipherEnd(crypto);
  }
  return true;
}

void SessionRun::Run() {
  Frame frame;
  const ReadStatus status = Read(fmt::kSealedPairSize + kMaxExtraText, &frame);
  if (status != ReadStatus::kOk) {
    note_ = status == ReadStatus::kBadLength ? "bad message length" : "no identification";
    if (status == ReadStatus::kBadLength) {
      // Read does not count a message it rejects. Counting it here makes faults planned for
      // message 1 apply to this refusal, and the log shows messages=1.
      ++message_;
      EndWith(kResultMalformed, 0);
    }
    return;
  }
  OpenedRequest opened;
  if (!Open(frame, &opened)) return;

  OperatorRecord op;
  bool expired = false;
  if (const int code = CheckRequest(services_, opened, &op, &expired); code != 0) {
    const std::string unreadable =
        code == kResultStorageFailed ? services_.operators->unreadable_reason() : std::string();
    note_ = unreadable.empty() ? "refused" : "refused, logon not checked: " + unreadable;
    EndWith(code, 0);
    return;
  }
  const int txn = opened.transaction;
  if (IsIdentifyOnlyTransaction(txn)) {
    const Decision d = AnswerIdentifyOnly(services_, opened, op, expired);
    note_ = d.note + note_;
    // A decision with end set becomes an EndReply carrying its codes. Otherwise the records, as
    // the transaction's handler edited them, are sealed into the IdentifyReply.
    if (d.end) {
      EndWith(d.code, d.code2);
      return;
    }
    const std::string reply = SealedReply(opened, d.code2);
    if (reply.empty()) {
      EndWith(kResultMalformed, 0);
      return;
    }
    result_ = 0;
    result_code2_ = d.code2;
    if (Answer(reply)) DrainUntilClosed(socket_, ClosingWaitMs());
    return;
  }
  // Send and receive are named from the client's side: a send is an upload to this server, and a
  // reception is data going out.
  if (IsSendTransaction(txn)) {
    ReceiveUpload(opened, op);
    return;
  }
  if (IsReceiveTransaction(txn)) {
    ServeReception(opened, op);
    return;
  }
  note_ = "transaction not served";
  EndWith(kResultNotServed, 0);
}

// A negative result_ prints as "none", meaning no end or reply code was set. Byte count, times and
// note are left out while zero or empty.
std::string SessionRun::LogLine() const {
  return "session=" + std::to_string(session_) + " peer=" + peer_ +
         " operator=" + (operator_.empty() ? "-" : operator_) +
         " transaction=" + std::to_string(transaction_) +
         " result=" + (result_ < 0 ? std::string("none") : std::to_string(result_)) +
         " code2=" + std::to_string(result_code2_) + " messages=" + std::to_string(message_) +
         (bytes_ > 0 ? " bytes=" + std::to_string(bytes_) : "") +
         (begun_ms_ > 0 ? " begun=" + std::to_string(begun_ms_) : "") +
         (answered_ms_ > 0 ? " answered=" + std::to_string(answered_ms_) : "") +
         (note_.empty() ? "" : " note=" + note_);
}

void ServeSession(platform::Socket& socket, std::uint64_t session, const std::string& peer,
                  ServerServices& services) {
  SessionRun run(socket, session, peer, services);
  run.Run();
  // Written after Run returns by whichever path, so refused and broken sessions are logged too. A
  // planned kill stops the process before this point and leaves no line.
  if (services.log != nullptr) services.log->Write(run.LogLine());
}

}  // namespace vxfer::server
