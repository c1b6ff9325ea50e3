// IPv4 TCP sockets over Windows Sockets. Their error numbers are already the ones the program
// reports. A socket handle is kept in an int: the system's handles keep their meaning when cut to
// 32 bits, and INVALID_SOCKET becomes -1.
#include <winsock2.h>
// winsock2.h before ws2tcpip.h and windows.h.
#include <ws2tcpip.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/socket.h"

namespace vxfer::platform {

// Opens, connects and reads IPv4 sockets through Winsock, and resolves names and addresses. Open,
// the two lookups and LocalHostName start Winsock first through StartSockets; the other socket
// methods work on a descriptor that Open or Accept gave. Methods turn Winsock's results into 0, a
// count or -1 and leave the reason for LastSocketError, while LocalHostName puts it in errno.
// Addresses stay in network byte order throughout, but ports are in host order for callers. The
// assertion lets Open hand its type to the system unchanged.
static_assert(kStreamSocket == SOCK_STREAM && kDatagramSocket == SOCK_DGRAM);

namespace {

// Any negative descriptor becomes INVALID_SOCKET, so a call on a closed Socket fails with
// WSAENOTSOCK.
SOCKET AsSocket(int fd) { return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd); }

sockaddr_in MakeAddress(Ipv4 address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Copied without htonl because an Ipv4 is already in network order; only the port is converted.
  sa.sin_addr.s_addr = address;
  return sa;
}

// A send or receive count of an int-sized call.
int CallLength(std::size_t length) {
  // Winsock takes int lengths. A request of 3221225472 bytes is cut to 2147483647, so a caller has
  // to go by the returned count.
  return length > 0x7fffffffu ? 0x7fffffff : static_cast<int>(length);
}

}  // namespace

int StartSockets() {
  static std::once_flag once;
  static int result = 0;
  // Concurrent first callers wait here until the one startup is over. Its result is kept, so a
  // failure is returned to every later caller without another attempt.
  std::call_once(once, [] {
    WSADATA data{};
    result = WSAStartup(MAKEWORD(1, 1), &data);
  });
  return result;
}

// The program's numbers are the system's own; the errno values of the C runtime that a caller
// may hold are translated as elsewhere.
int WinsockError(int error) {
  switch (error) {
    case EINTR:
      return kWsaInterrupted;
    case EBADF:
      return kWsaBadHandle;
    case EACCES:
      return kWsaAccessDenied;
    case EFAULT:
      return kWsaBadAddress;
    case EINVAL:
      return kWsaInvalidArgument;
    case EMFILE:
      return kWsaTooManySockets;
    case EAGAIN:
      return kWsaWouldBlock;
    // Winsock has no broken-pipe number, so this is reported as a reset connection.
    case EPIPE:
      return kWsaConnectionReset;
    default:
      return error;
  }
}

// The number is kept per thread and a later Winsock call may replace it, so read it right after
// the failure.
int LastSocketError() { return WSAGetLastError(); }

bool ParseDottedIpv4(const char* text, Ipv4* address) {
  if (text == nullptr) return false;
  in_addr a{};
  // Only a complete four-part address gives 1; "10.1" gives 0, and the caller's address stays
  // untouched.
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

std::string DottedText(Ipv4 address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool ResolveIpv4(const char* name, Ipv4* address, std::string* canonical) {
  // An empty name is refused here because getaddrinfo would answer it with the local machine's own
  // addresses.
  if (name == nullptr || *name == '\0' || StartSockets() != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps an address from being listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = canonical != nullptr ? AI_CANONNAME : 0;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  bool found = false;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) continue;
    *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    // Only the first entry of the list carries the canonical name, hence list and not ai.
    if (canonical != nullptr) {
      *canonical = list->ai_canonname != nullptr ? list->ai_canonname : name;
    }
    found = true;
    break;
  }
  freeaddrinfo(list);
  return found;
}

bool ReverseLookup(Ipv4 address, std::string* name) {
  if (StartSockets() != 0) return false;
  const sockaddr_in sa = MakeAddress(address, 0);
  char host[NI_MAXHOST] = {};
  // With NI_NAMEREQD an address that has no name is a failure; otherwise its dotted text would
  // come back as the name.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return false;
  }
  *name = host;
  return true;
}

bool LocalHostName(std::string* name) {
  const int started = StartSockets();
  if (started != 0) {
    // WSAStartup returns its error directly, so the number comes from the result and not from
    // WSAGetLastError.
    errno = started;
    return false;
  }
  char host[256] = {};
  // The last byte is held back so that the zeroed array stays terminated.
  if (gethostname(host, sizeof host - 1) != 0) {
    errno = WSAGetLastError();
    return false;
  }
  *name = host;
  return true;
}

Socket::~Socket() {
  if (fd_ >= 0) closesocket(AsSocket(fd_));
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) closesocket(AsSocket(fd_));
    fd_ = other.fd_;
    receive_timeout_ms_ = other.receive_timeout_ms_;
    // Ownership moves: without this both destructors would close the same handle.
    other.fd_ = -1;
  }
  return *this;
}

Socket Socket::Open(int type) {
  if (StartSockets() != 0) return Socket();
  // Not inherited by child processes.
  const SOCKET s = WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return Socket(s == INVALID_SOCKET ? -1 : static_cast<int>(s));
}

int Socket::Bind(Ipv4 address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  return bind(AsSocket(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int Socket::Connect(Ipv4 address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  return connect(AsSocket(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int Socket::Listen(int backlog) { return listen(AsSocket(fd_), backlog) == 0 ? 0 : -1; }

int Socket::SetReuseAddress() {
  // On this system SO_REUSEADDR lets another socket take a port in use; a restarted server needs
  // nothing for its port, so the exclusive use is asked for instead.
  const BOOL on = TRUE;
  // This has to be set before Bind to have an effect on it.
  return setsockopt(AsSocket(fd_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                    reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? 0
             : -1;
}

int Socket::SetNoDelay() {
  const BOOL on = TRUE;
  return setsockopt(AsSocket(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                    sizeof on) == 0
             ? 0
             : -1;
}

Socket Socket::Accept(Ipv4* peer_address, std::uint16_t* peer_port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  const SOCKET s = accept(AsSocket(fd_), reinterpret_cast<sockaddr*>(&sa), &len);
  if (s == INVALID_SOCKET) return Socket();
  // The peer's address and port are written only after a successful accept, and either pointer may
  // be null.
  if (peer_address != nullptr) *peer_address = sa.sin_addr.s_addr;
  if (peer_port != nullptr) *peer_port = ntohs(sa.sin_port);
  return Socket(static_cast<int>(s));
}

ssize_t Socket::Send(const void* data, std::size_t length, int flags) {
  const int n = send(AsSocket(fd_), static_cast<const char*>(data), CallLength(length), flags);
  return n == SOCKET_ERROR ? -1 : n;
}

ssize_t Socket::Receive(void* data, std::size_t length, int flags) {
  const int n = recv(AsSocket(fd_), static_cast<char*>(data), CallLength(length), flags);
  // On a stream, 0 means that the peer has closed its side, not an error.
  return n == SOCKET_ERROR ? -1 : n;
}

// Returns 1 when readable, 0 when the time ran out and -1 on an error. A connection closed by the
// peer also counts as readable.
int Socket::WaitReadable(int timeout_ms) {
  if (fd_ < 0) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(AsSocket(fd_), &readable);
  // 2500 ms becomes 2 s and 500000 microseconds. A negative time never uses this value, since
  // select then gets a null limit and waits without end.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int r = select(0, &readable, nullptr, nullptr, timeout_ms < 0 ? nullptr : &limit);
  if (r == SOCKET_ERROR) return -1;
  return r == 0 ? 0 : 1;
}

int Socket::ReceiveWithin(void* data, std::size_t length, int flags, int timeout_ms,
                          ssize_t* count) {
  // Here the wait stays a select of its own: a receive whose SO_RCVTIMEO expired leaves a
  // Windows socket in an undefined state.
  const int ready = WaitReadable(timeout_ms);
  // Passes on both the timeout (0) and the error (-1). The count is written only when 1 is
  // returned, and may then be 0 for a closed stream.
  if (ready <= 0) return ready;
  const ssize_t n = Receive(data, length, flags);
  if (n < 0) return -1;
  *count = n;
  return 1;
}

int Socket::PeerAddress(Ipv4* address, std::uint16_t* port) const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (getpeername(AsSocket(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  if (address != nullptr) *address = sa.sin_addr.s_addr;
  if (port != nullptr) *port = ntohs(sa.sin_port);
  return 0;
}

int Socket::LocalAddress(Ipv4* address, std::uint16_t* port) const {
  sockaddr_in sa{};
  int len = sizeof sa;
  // After a Bind to port 0 this tells which port the system chose.
  if (getsockname(AsSocket(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  if (address != nullptr) *address = sa.sin_addr.s_addr;
  if (port != nullptr) *port = ntohs(sa.sin_port);
  return 0;
}

int Socket::ShutdownBoth() { return shutdown(AsSocket(fd_), SD_BOTH) == 0 ? 0 : -1; }

int Socket::Close() {
  if (fd_ < 0) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  const int r = closesocket(AsSocket(fd_));
  // Forgotten even when closesocket fails, so the destructor cannot close a handle number that has
  // since been given to another socket.
  fd_ = -1;
  return r == 0 ? 0 : -1;
}

}  // namespace vxfer::platform
