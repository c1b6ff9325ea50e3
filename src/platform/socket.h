// IPv4 TCP sockets: an owning socket handle with blocking calls, name resolution, and
// the Windows Sockets error numbers the program reports (on POSIX systems translated from errno).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxfer::platform {

// Windows Sockets error numbers the program reports in code2.
inline constexpr int kWsaInterrupted = 10004;
inline constexpr int kWsaBadHandle = 10009;
inline constexpr int kWsaAccessDenied = 10013;
inline constexpr int kWsaBadAddress = 10014;
inline constexpr int kWsaInvalidArgument = 10022;  // also: a host that cannot be resolved
inline constexpr int kWsaTooManySockets = 10024;
inline constexpr int kWsaWouldBlock = 10035;
inline constexpr int kWsaInProgress = 10036;
inline constexpr int kWsaAlready = 10037;
inline constexpr int kWsaNotSocket = 10038;
inline constexpr int kWsaMessageSize = 10040;
inline constexpr int kWsaProtocolType = 10041;
inline constexpr int kWsaProtocolOption = 10042;
inline constexpr int kWsaProtocolNotSupported = 10043;
inline constexpr int kWsaSocketTypeNotSupported = 10044;
inline constexpr int kWsaOperationNotSupported = 10045;
inline constexpr int kWsaFamilyNotSupported = 10047;
inline constexpr int kWsaAddressInUse = 10048;
inline constexpr int kWsaAddressNotAvailable = 10049;
inline constexpr int kWsaNetworkDown = 10050;
inline constexpr int kWsaNetworkUnreachable = 10051;
inline constexpr int kWsaNetworkReset = 10052;
inline constexpr int kWsaConnectionAborted = 10053;
inline constexpr int kWsaConnectionReset = 10054;
inline constexpr int kWsaNoBuffers = 10055;
inline constexpr int kWsaAlreadyConnected = 10056;
inline constexpr int kWsaNotConnected = 10057;
inline constexpr int kWsaShutdown = 10058;
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaConnectionRefused = 10061;
inline constexpr int kWsaHostDown = 10064;
inline constexpr int kWsaHostUnreachable = 10065;

// Starts the sockets interface of the system once per process (Windows Sockets 1.1 on Windows;
// nothing to do elsewhere). Returns 0, or the system's error number. Opening a socket or
// resolving a name starts it too.
int StartSockets();

// The Windows Sockets number of an errno value of a socket call. A send on a connection the
// peer has closed (EPIPE) counts as a reset connection, as on the original platform. A value
// without a Windows Sockets counterpart is returned unchanged.
int WinsockError(int errno_value);
// The Windows Sockets number of the last failed socket call of this thread (on Windows the
// system's own number; elsewhere WinsockError(errno)).
int LastSocketError();

// The socket types (SOCK_STREAM and SOCK_DGRAM, the same numbers on every system).
inline constexpr int kStreamSocket = 1;
inline constexpr int kDatagramSocket = 2;

// An IPv4 address in network byte order.
using Ipv4 = std::uint32_t;
inline constexpr Ipv4 kAnyAddress = 0;

// Parses a dotted IPv4 address "a.b.c.d" (four decimal parts, nothing else).
bool ParseDottedIpv4(const char* text, Ipv4* address);
// The dotted text of an address ("10.1.2.3").
std::string DottedText(Ipv4 address);
// Resolves a host name to its first IPv4 address; false when the name does not resolve.
// *canonical receives the host's official name when given.
bool ResolveIpv4(const char* name, Ipv4* address, std::string* canonical);
// The host name of an address by reverse resolution; false when there is none.
[[nodiscard]] bool ReverseLookup(Ipv4 address, std::string* name);
// The local host's name; false with errno set on failure.
[[nodiscard]] bool LocalHostName(std::string* name);

// An owning socket handle. Not copyable; moving transfers the handle; the destructor closes it.
// Every call is blocking; after a -1 result LastSocketError() tells why. Sends never raise SIGPIPE.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_), receive_timeout_ms_(other.receive_timeout_ms_) {
    other.fd_ = -1;
  }
  Socket& operator=(Socket&& other) noexcept;

  // A new IPv4 socket of the given type (kStreamSocket, or the system's SOCK_ value); invalid on
  // failure.
  static Socket Open(int type);

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // 0 or -1. Ports are in host byte order.
  [[nodiscard]] int Bind(Ipv4 address, std::uint16_t port);
  [[nodiscard]] int Connect(Ipv4 address, std::uint16_t port);
  [[nodiscard]] int Listen(int backlog);
  // SO_REUSEADDR, so that a restarted server can bind its port at once.
  int SetReuseAddress();
  // TCP_NODELAY: a message goes out at once, not held back until the peer acknowledges the
  // previous one. Both ends of a stop-and-wait exchange need it, or each small answer can wait
  // for a delayed acknowledgement.
  int SetNoDelay();
  // SO_SNDTIMEO: a send that cannot go on for timeout_ms (a peer that stops reading) fails
  // with EAGAIN instead of blocking its thread for ever.
  int SetSendTimeout(int timeout_ms);
  // Accepts one connection; an invalid socket with errno set on failure.
  Socket Accept(Ipv4* peer_address, std::uint16_t* peer_port);

  // One send call (retried when a signal interrupts it): the count sent, or -1.
  ssize_t Send(const void* data, std::size_t length, int flags);
  // One receive call (retried when a signal interrupts it): the count, 0 at end of stream, -1.
  ssize_t Receive(void* data, std::size_t length, int flags);
  // Waits until the socket is readable: 1 readable (or closed by the peer), 0 when timeout_ms
  // passed (a negative timeout waits without limit), -1 on error.
  int WaitReadable(int timeout_ms);
  // Waits at most timeout_ms (a negative timeout without limit) for something to arrive and
  // receives at most length bytes of it into data: 1 with the count in *count (0 at end of
  // stream), 0 when the wait passed, -1 on error. On Linux the wait is the receive call's own
  // (SO_RCVTIMEO, set again only when the limit changes), so an answer of a stop-and-wait
  // exchange costs one system call instead of a poll and a receive: on a virtual machine a
  // system call can cost over a microsecond, against some 50 for a whole 8 KiB block's trip.
  int ReceiveWithin(void* data, std::size_t length, int flags, int timeout_ms, ssize_t* count);

  [[nodiscard]] int PeerAddress(Ipv4* address, std::uint16_t* port) const;
  [[nodiscard]] int LocalAddress(Ipv4* address, std::uint16_t* port) const;
  // shutdown(2) in both directions: a blocked receive on this socket in another thread returns.
  int ShutdownBoth();
  // Closes the handle: the result of close(2) (0 or -1); the handle is released either way.
  int Close();

 private:
  int fd_ = -1;
  int receive_timeout_ms_ = -1;  // the receive calls' own wait (-1: without limit)
};

}  // namespace vxfer::platform
