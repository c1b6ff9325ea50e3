// Reading and writing whole messages on the server's side.
#include "protocol/wire.h"

#include <chrono>

#include "wire/message_header.h"
#include "wire/record_format.h"

namespace vxfer::server {
namespace {

using Clock = std::chrono::steady_clock;

// A point in time by which something must be done; none for a negative limit.
class Deadline {
 public:
  explicit Deadline(int timeout_ms)
      : unlimited_(timeout_ms < 0), at_(Clock::now() + std::chrono::milliseconds(timeout_ms)) {}
  // Milliseconds left (0 once passed), or -1 without limit.
  int RemainingMs() const {
    if (unlimited_) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  bool unlimited_;
  Clock::time_point at_;
};

// Reads exactly length bytes; the status of the first wait or read that fails. What has already
// arrived is taken without waiting first (the payload usually follows its header at once), so a
// message costs fewer system calls; the wait comes only when nothing is there, and it is the
// receive call's own (platform::Socket::ReceiveWithin), not a poll before it: a block of a small
// send costs the session two receives and its answer, as it costs a bare exchange. `wait_first`:
// nothing is expected yet (the header of the peer's next message, which a stop-and-wait client
// sends only after our answer), so the read that would find nothing is not tried first.
ReadStatus ReadExactly(platform::Socket& socket, char* out, std::size_t length,
                       const Deadline& deadline, bool wait_first) {
  std::size_t done = 0;
  bool wait = wait_first;
  while (done < length) {
    int limit_ms = 0;  // no wait
    if (wait) {
      limit_ms = deadline.RemainingMs();
      if (limit_ms == 0) return ReadStatus::kTimeout;
    }
    ssize_t n = 0;
    const int got = socket.ReceiveWithin(out + done, length - done, 0, limit_ms, &n);
    if (got < 0) return ReadStatus::kError;
    // Nothing yet: wait for it, or, after a wait that passed (the socket's limit counts in whole
    // clock ticks), go back to the deadline, which says whether time is left.
    wait = got == 0;
    if (wait) continue;
    if (n == 0) return ReadStatus::kClosed;
    done += static_cast<std::size_t>(n);
  }
  return ReadStatus::kOk;
}

}  // namespace

ReadStatus ReadFrame(platform::Socket& socket, int max_payload, int timeout_ms, Frame* frame) {
  const Deadline deadline(timeout_ms);
  char header[fmt::kHeaderSize];
  if (const ReadStatus s = ReadExactly(socket, header, sizeof header, deadline, true);
      s != ReadStatus::kOk) {
    return s;
  }
  const MessageHeader decoded = DecodeMessageHeader(header);
  frame->number = decoded.number;
  frame->code = decoded.code;
  frame->length = decoded.length;
  frame->code2 = decoded.code2;
  if (frame->length < fmt::kHeaderSize ||
      static_cast<std::int64_t>(frame->length) - fmt::kHeaderSize > max_payload) {
    return ReadStatus::kBadLength;
  }
  frame->payload.resize(static_cast<std::size_t>(frame->length - fmt::kHeaderSize));
  return ReadExactly(socket, frame->payload.data(), frame->payload.size(), deadline, false);
}

std::string EncodeHeader(std::int32_t number, std::int32_t code, std::int32_t length,
                         std::int32_t code2) {
  std::string bytes(fmt::kHeaderSize, '\0');
  EncodeMessageHeader(MessageHeader{number, code, length, code2}, bytes.data());
  return bytes;
}

std::string EncodeFrame(std::int32_t number, std::int32_t code, std::int32_t code2,
                        std::string_view payload) {
  return EncodeHeader(number, code, static_cast<std::int32_t>(fmt::kHeaderSize + payload.size()),
                      code2) +
         std::string(payload);
}

bool SendBytes(platform::Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = socket.Send(bytes.data(), bytes.size(), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void DrainUntilClosed(platform::Socket& socket, int timeout_ms) {
  const Deadline deadline(timeout_ms);
  char sink[4096];
  for (int left = deadline.RemainingMs(); left != 0; left = deadline.RemainingMs()) {
    if (socket.WaitReadable(left) != 1 || socket.Receive(sink, sizeof sink, 0) <= 0) return;
  }
}

}  // namespace vxfer::server
