// Reading and writing whole messages on the server's side.
#include "protocol/wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>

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

// Receives at least one byte and at most `room` into out; the status of the wait or read that
// fails. `wait`: nothing is expected yet (the header of the peer's next message, which a
// stop-and-wait client sends only after our answer), so the read that would find nothing is not
// tried first. The wait is the receive call's own (platform::Socket::ReceiveWithin), not a poll
// before it: a block of a small send costs the session one receive and its answer, as it costs
// a bare exchange.
ReadStatus ReceiveSome(platform::Socket& socket, char* out, std::size_t room,
                       const Deadline& deadline, bool wait, std::size_t* got) {
  for (;;) {
    int limit_ms = 0;  // no wait
    if (wait) {
      limit_ms = deadline.RemainingMs();
      if (limit_ms == 0) return ReadStatus::kTimeout;
    }
    ssize_t n = 0;
    const int received = socket.ReceiveWithin(out, room, 0, limit_ms, &n);
    if (received < 0) return ReadStatus::kError;
    // Nothing yet: wait for it, or, after a wait that passed (the socket's limit counts in
    // whole clock ticks), go back to the deadline, which says whether time is left.
    if (received == 0) {
      wait = true;
      continue;
    }
    if (n == 0) return ReadStatus::kClosed;
    *got = static_cast<std::size_t>(n);
    return ReadStatus::kOk;
  }
}

// Reads exactly length bytes: what has already arrived is taken without waiting first (the
// payload usually follows its header at once), the wait comes only when nothing is there.
ReadStatus ReadExactly(platform::Socket& socket, char* out, std::size_t length,
                       const Deadline& deadline, bool wait_first) {
  std::size_t done = 0;
  bool wait = wait_first;
  while (done < length) {
    std::size_t got = 0;
    if (const ReadStatus s = ReceiveSome(socket, out + done, length - done, deadline, wait, &got);
        s != ReadStatus::kOk) {
      return s;
    }
    done += got;
    wait = false;
  }
  return ReadStatus::kOk;
}

// The header's fields into frame; false when its length is below a header or its payload above
// max_payload.
bool TakeHeader(const char* header, int max_payload, Frame* frame) {
  const MessageHeader decoded = DecodeMessageHeader(header);
  frame->number = decoded.number;
  frame->code = decoded.code;
  frame->length = decoded.length;
  frame->code2 = decoded.code2;
  return frame->length >= fmt::kHeaderSize &&
         static_cast<std::int64_t>(frame->length) - fmt::kHeaderSize <= max_payload;
}

}  // namespace

ReadStatus ReadFrame(platform::Socket& socket, int max_payload, int timeout_ms, Frame* frame) {
  const Deadline deadline(timeout_ms);
  char header[fmt::kHeaderSize];
  if (const ReadStatus s = ReadExactly(socket, header, sizeof header, deadline, true);
      s != ReadStatus::kOk) {
    return s;
  }
  if (!TakeHeader(header, max_payload, frame)) return ReadStatus::kBadLength;
  frame->payload.resize(static_cast<std::size_t>(frame->length - fmt::kHeaderSize));
  return ReadExactly(socket, frame->payload.data(), frame->payload.size(), deadline, false);
}

FrameReader::FrameReader(platform::Socket& socket)
    : socket_(socket), buffer_(fmt::kHeaderSize + kAheadPayload) {}

ReadStatus FrameReader::Read(int max_payload, int timeout_ms, Frame* frame) {
  const Deadline deadline(timeout_ms);
  // Nothing kept from before: the peer's next message comes after our answer, so wait for it.
  bool wait = begin_ == end_;
  while (end_ - begin_ < static_cast<std::size_t>(fmt::kHeaderSize)) {
    if (buffer_.size() - end_ < static_cast<std::size_t>(fmt::kHeaderSize)) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    std::size_t got = 0;
    if (const ReadStatus s =
            ReceiveSome(socket_, buffer_.data() + end_, buffer_.size() - end_, deadline, wait, &got);
        s != ReadStatus::kOk) {
      return s;
    }
    end_ += got;
    wait = false;
  }
  const bool fits = TakeHeader(buffer_.data() + begin_, max_payload, frame);
  begin_ += fmt::kHeaderSize;
  if (!fits) return ReadStatus::kBadLength;
  frame->payload.resize(static_cast<std::size_t>(frame->length - fmt::kHeaderSize));
  // What arrived with the header, then the rest straight into the payload: never past its end.
  const std::size_t kept = std::min(end_ - begin_, frame->payload.size());
  if (kept > 0) std::memcpy(frame->payload.data(), buffer_.data() + begin_, kept);
  begin_ += kept;
  if (begin_ == end_) begin_ = end_ = 0;
  return ReadExactly(socket_, frame->payload.data() + kept, frame->payload.size() - kept,
                     deadline, false);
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
