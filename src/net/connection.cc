// CMySock over the platform socket, the network start and the local address.
#include "net/connection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"

namespace vxfer {
namespace {

// Copies text into out, cut to fit, NUL-terminated (nothing when out is empty).
void CopyTerminated(std::span<char> out, std::string_view text, std::size_t most) {
  if (out.empty()) return;
  const std::size_t n = std::min({text.size(), most, out.size() - 1});
  std::memcpy(out.data(), text.data(), n);
  out[n] = '\0';
}

int SocketTypeOf(int type) {
  switch (type) {
    case kSocketStream:
      return platform::kStreamSocket;
    case kSocketDatagram:
      return platform::kDatagramSocket;
    default:
      return type;  // the platform refuses what it does not know
  }
}

}  // namespace

CMySock::CMySock(int retry_limit, int retry_delay_ms)
    : retry_limit_(retry_limit), retry_delay_ms_(retry_delay_ms) {
  // Going through SetTimeout stores a wait of 301 s, not 300, because positive values gain a
  // second there.
  SetTimeout(kDefaultTimeoutSeconds);
}

CMySock::~CMySock() {
  // The owning handle closes any socket left, also one whose binding failed (state 0).
  if (state_ > kConnNoSocket) socket_.Close();
}

int CMySock::Create(int port, int type, int /*reserved*/, const char* local_address) {
  if (state_ != kConnNoSocket) {
    last_error_ = kConnWrongState;
    return 0;
  }
  // A socket left by a failed binding is closed by the assignment.
  socket_ = platform::Socket::Open(SocketTypeOf(type));
  if (!socket_.valid()) {
    last_error_ = platform::LastSocketError();
    return 0;
  }
  // A failed Bind has already set last_error_. State 0 then lets Create be tried again on this
  // object, although socket_ still holds the unbound socket.
  state_ = Bind(port, local_address) ? kConnCreated : kConnNoSocket;
  return state_;
}

int CMySock::Bind(int port, const char* local_address) {
  platform::Ipv4 address = platform::kAnyAddress;
  if (local_address != nullptr && !platform::ParseDottedIpv4(local_address, &address)) {
    last_error_ = platform::kWsaInvalidArgument;
    return 0;
  }
  if (socket_.Bind(address, static_cast<std::uint16_t>(port)) != 0) {
    last_error_ = platform::LastSocketError();
    return 0;
  }
  return 1;
}

int CMySock::Connect(const char* host, int port) {
  platform::Ipv4 address = 0;
  // Dotted text is tried first, so a literal address never reaches the resolver. As this precedes
  // the state check, an unresolvable host gives kWsaInvalidArgument even on an object that is
  // already connected.
  if (!platform::ParseDottedIpv4(host, &address) &&
      !platform::ResolveIpv4(host, &address, nullptr)) {
    last_error_ = platform::kWsaInvalidArgument;
    return 0;
  }
  if (state_ != kConnCreated) {
    last_error_ = kConnWrongState;
    return 0;
  }
  // A refused connection leaves the state at kConnCreated.
  if (socket_.Connect(address, static_cast<std::uint16_t>(port)) != 0) {
    last_error_ = platform::LastSocketError();
    return 0;
  }
  state_ = kConnConnected;
  // The session waits for an answer to every message: none may sit in the send queue.
  (void)socket_.SetNoDelay();
  return 1;
}

int CMySock::Send(const void* buffer, int length, int flags) {
  if (!socket_.valid() || length < 0) {
    last_error_ = socket_.valid() ? platform::kWsaInvalidArgument : kConnWrongState;
    return -1;
  }
  // Only a would-block error is retried. With the defaults, 120 retries of 1000 ms follow the
  // first try, so a full send queue holds the caller for about two minutes. A short count is
  // returned as it is; SendFramedMessage treats it as a failure.
  for (int retries = 0;; ++retries) {
    const ssize_t n = socket_.Send(buffer, static_cast<std::size_t>(length), flags);
    if (n >= 0) return static_cast<int>(n);
    last_error_ = platform::LastSocketError();
    if (last_error_ != platform::kWsaWouldBlock || retries >= retry_limit_) return -1;
    platform::SleepMillis(retry_delay_ms_);
  }
}

// The socket is taken by value, so one that is refused is closed when the parameter is destroyed.
int CMySock::Adopt(platform::Socket connected) {
  if (state_ != kConnNoSocket || !connected.valid()) {
    last_error_ = kConnWrongState;
    return 0;
  }
  socket_ = std::move(connected);
  state_ = kConnConnected;
  return 1;
}

int CMySock::Receive(void* buffer, int length, int flags) {
  return ReceiveBefore(buffer, length, flags, kNoDeadline);
}

long long CMySock::MessageDeadline() const {
  if (!limited_) return kNoDeadline;
  // Monotonic time keeps clock changes from moving the deadline. ReceiveFramedMessage takes it
  // once, before its loop, so later pieces of a message do not extend it.
  return platform::MonotonicMillis() + static_cast<long long>(timeout_.seconds) * 1000 +
         timeout_.microseconds / 1000;
}

int CMySock::ReceiveBefore(void* buffer, int length, int flags, long long deadline) {
  if (!socket_.valid() || length < 0) {
    last_error_ = socket_.valid() ? platform::kWsaInvalidArgument : kConnWrongState;
    return -1;
  }
  // -1 stands for a wait without limit; the deadline is then ignored.
  int wait_ms = -1;
  if (limited_) {
    long long ms = static_cast<long long>(timeout_.seconds) * 1000 + timeout_.microseconds / 1000;
    if (deadline != kNoDeadline) {
      // With a 301000 ms wait and a message that began 300000 ms ago, 1000 ms remain and become
      // this call's wait.
      ms = std::min(ms, deadline - platform::MonotonicMillis());
      if (ms <= 0) return 0;  // the message's time is up: reported like an expired wait
    }
    // The sum can exceed an int: SetTimeout(3000000) makes 3000001000 ms, cut here to INT_MAX.
    wait_ms = static_cast<int>(std::min<long long>(ms, INT_MAX));
  }
  ssize_t n = 0;
  const int got =
      socket_.ReceiveWithin(buffer, static_cast<std::size_t>(length), flags, wait_ms, &n);
  if (got < 0) {
    last_error_ = platform::LastSocketError();
    return -1;
  }
  if (got == 0) return 0;  // the wait expired: reported like a closed connection
  return static_cast<int>(n);
}

int CMySock::Close() {
  // A socket whose binding failed is also in state 0: it is refused here and stays with its handle
  // until the next Create or the destructor.
  if (state_ == kConnNoSocket) {
    last_error_ = kConnWrongState;
    return 0;
  }
  state_ = socket_.Close();
  if (state_ != 0) {
    last_error_ = platform::LastSocketError();
    return 0;
  }
  return 1;
}

char* CMySock::PeerName(std::span<char> ip_text_out, std::span<char> name_out) {
  platform::Ipv4 address = 0;
  if (!socket_.valid()) {
    last_error_ = platform::kWsaNotSocket;
    return nullptr;
  }
  if (socket_.PeerAddress(&address, nullptr) != 0) {
    last_error_ = platform::LastSocketError();
    return nullptr;
  }
  CopyTerminated(ip_text_out, platform::DottedText(address), ip_text_out.size());
  // The reverse lookup may have to wait for a name server, so it is made only when the name is
  // wanted.
  if (!name_out.empty()) {
    std::string name;
    // assign(1, '*') rather than = "*": GCC 12 reports a false -Wrestrict on the latter.
    if (!platform::ReverseLookup(address, &name)) name.assign(1, '*');
    CopyTerminated(name_out, name, name_out.size());
  }
  return ip_text_out.empty() ? nullptr : ip_text_out.data();
}

void CMySock::SetTimeout(int seconds) {
  // 10 stores 11 s and -5 stores 300 s. 0 also stores 300 s, but clears limited_, so timeout()
  // gives null and receives ignore the value.
  timeout_.seconds = seconds > 0 ? static_cast<long>(seconds) + 1 : 300;
  timeout_.microseconds = 0;
  limited_ = seconds != 0;
}

bool StartNetwork() {
  const int error = platform::StartSockets();
  if (error != 0) errno = error;  // the caller reports it
  return error == 0;
}

int GetLocalAddress(std::span<char> ip_text_out, std::span<char> name_inout, int length) {
  std::string name;
  if (!name_inout.empty() && length < 0) {
    // strnlen stops at the end of the span, even when the caller's name has no NUL.
    name.assign(name_inout.data(), ::strnlen(name_inout.data(), name_inout.size()));
  } else if (!platform::LocalHostName(&name)) {
    return -1;
  }
  platform::Ipv4 address = 0;
  std::string official;
  // Both outputs are written after this succeeds, so a failure leaves the caller's buffers
  // untouched.
  if (!platform::ResolveIpv4(name.c_str(), &address, &official)) return -1;
  if (!name_inout.empty() && length >= 0) {
    CopyTerminated(name_inout, official, length == 0 ? 254 : static_cast<std::size_t>(length));
  }
  CopyTerminated(ip_text_out, platform::DottedText(address), ip_text_out.size());
  return 0;
}

}  // namespace vxfer
