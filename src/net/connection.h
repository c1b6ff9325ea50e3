// The TCP connection of one server session (CMySock), the start of the network and the local
// host's address. Errors are reported as Windows Sockets numbers, the numbers code2 carries.
#pragma once

#include <span>

#include "platform/socket.h"
#include "util/cobject.h"

namespace vxfer {

// Socket types of Create.
inline constexpr int kSocketStream = 1;
inline constexpr int kSocketDatagram = 2;

// Connection states.
inline constexpr int kConnNoSocket = 0;
inline constexpr int kConnCreated = 1;  // socket created and bound
inline constexpr int kConnConnected = 2;

// Error number of a call made in the wrong state.
inline constexpr int kConnWrongState = -1;

// One IPv4 TCP socket, blocking, used by one session. Boolean results are 1 (true) or 0
// (false); after any failure LastError() tells why: a Windows Sockets number, 10022 when a host
// or local address cannot be resolved or parsed, -1 when the object is in the wrong state.
class CMySock : public CObject {
 public:
  static constexpr int kDefaultRetryLimit = 120;
  static constexpr int kDefaultRetryDelayMs = 1000;
  static constexpr int kDefaultTimeoutSeconds = 300;

  // The receive wait, or none (wait without limit).
  struct Timeout {
    long seconds = 0;
    long microseconds = 0;
  };

  // State 0, last error 0, SetTimeout(300); a send that would block is retried up to
  // retry_limit times with retry_delay_ms between tries.
  explicit CMySock(int retry_limit = kDefaultRetryLimit, int retry_delay_ms = kDefaultRetryDelayMs);
  // Closes the socket when the state is above 0.
  ~CMySock() override;

  const char* GetRuntimeClassName() const override { return "CMySock"; }

  // Creates a socket of the type (1 stream) and binds it to port and local_address (dotted
  // IPv4, or null for any address). True when the socket exists and is bound (state 1); false
  // with last error -1 when a socket already exists.
  [[nodiscard]] int Create(int port, int type, int reserved, const char* local_address);
  // Takes a stream socket already connected to its peer (an in-process peer of the tests and
  // the fuzzing, fed through this same object): state 2. False with last error -1 when a socket
  // exists already.
  [[nodiscard]] int Adopt(platform::Socket connected);
  // Binds the socket; 10022 when local_address is not a dotted IPv4 address.
  [[nodiscard]] int Bind(int port, const char* local_address);
  // Connects to host (dotted IPv4 text, or a name resolved to its first address). 10022 when
  // the name does not resolve (checked first), -1 unless the state is 1; state 2 on success.
  [[nodiscard]] int Connect(const char* host, int port);
  // One send of the whole length: the count sent (possibly short), or -1. A send that would
  // block is retried after the retry delay, at most the retry limit times.
  [[nodiscard]] int Send(const void* buffer, int length, int flags);
  // Waits for readability (SetTimeout) and receives at most length bytes: the count; 0 when
  // the peer closed the connection or the wait expired; -1 on error (-1 without a socket).
  [[nodiscard]] int Receive(void* buffer, int length, int flags);
  // The receive wait counted for a whole message: the monotonic time (platform::MonotonicMillis)
  // by which a message that starts arriving now must have arrived entirely, however its bytes
  // trickle in; kNoDeadline when a receive waits without limit.
  static constexpr long long kNoDeadline = -1;
  long long MessageDeadline() const;
  // Receive, waiting no longer than until `deadline` (from MessageDeadline) nor than the
  // receive wait: 0 once the deadline has passed, as for an expired wait.
  [[nodiscard]] int ReceiveBefore(void* buffer, int length, int flags, long long deadline);
  // Closes the socket; the state becomes the result of the close (0). False with last error -1
  // when there is no socket.
  int Close();
  // The peer's dotted address into ip_text_out and, when name_out is not empty, its host name by
  // reverse resolution, "*" when it has none (both cut to fit and NUL-terminated). Returns
  // ip_text_out's data (null when it is empty), or null with last error set on failure.
  char* PeerName(std::span<char> ip_text_out, std::span<char> name_out);
  // seconds > 0: wait seconds + 1 s; <= 0: 300 s; 0: without limit.
  void SetTimeout(int seconds);
  int LastError() const { return last_error_; }

  int state() const { return state_; }
  // The receive wait in force, or null when a receive waits without limit.
  const Timeout* timeout() const { return limited_ ? &timeout_ : nullptr; }
  int retry_limit() const { return retry_limit_; }
  int retry_delay_ms() const { return retry_delay_ms_; }
  // The platform handle (-1 without a socket), for options this class does not set itself.
  int Handle() const { return socket_.fd(); }

 private:
  platform::Socket socket_;
  int retry_limit_;
  int retry_delay_ms_;
  int state_ = kConnNoSocket;
  int last_error_ = 0;
  Timeout timeout_;
  bool limited_ = true;
};

// Starts the network (the system's sockets interface, once per process): false with the system's
// error number in errno when it cannot start. POSIX sockets need no start-up, and SIGPIPE is kept
// from killing the process by every send.
[[nodiscard]] bool StartNetwork();

// The local host's address. When name_inout is not empty and length is negative, name_inout
// (NUL-terminated) is the host name to resolve; otherwise the local host name is used and, with
// name_inout not empty, copied into it (at most length characters, 254 when length is 0, cut to
// fit, NUL-terminated). ip_text_out, when not empty, receives the dotted text of the first
// address. Returns 0; -1 when the name does not resolve or the host name cannot be read.
[[nodiscard]] int GetLocalAddress(std::span<char> ip_text_out, std::span<char> name_inout,
                                  int length);

}  // namespace vxfer
