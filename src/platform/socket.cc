// POSIX implementation of the IPv4 socket handle and its helpers.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vxfer::platform {

// The header gives these numbers without including the system's socket headers; a platform where
// they differ fails to compile here.
static_assert(kStreamSocket == SOCK_STREAM && kDatagramSocket == SOCK_DGRAM);

namespace {

// Only the port is swapped: an Ipv4 is already in network byte order, and converting it again
// would reverse it on a little-endian machine.
sockaddr_in MakeAddress(Ipv4 address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  return sa;
}

// A connect interrupted by a signal goes on in the background: wait for its outcome.
int FinishInterruptedConnect(int fd) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // Writability only says that the attempt has ended, whether it succeeded or failed. SO_ERROR
    // below tells which.
    const int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return -1;
    if (error != 0) {
      // The outcome is moved into errno so that the caller sees the same -1 and errno as from a
      // connect that failed directly.
      errno = error;
      return -1;
    }
    return 0;
  }
}

}  // namespace

int WinsockError(int errno_value) {
  switch (errno_value) {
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
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, as on Linux, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return kWsaWouldBlock;
    case EINPROGRESS:
      return kWsaInProgress;
    case EALREADY:
      return kWsaAlready;
    case ENOTSOCK:
      return kWsaNotSocket;
    case EMSGSIZE:
      return kWsaMessageSize;
    case EPROTOTYPE:
      return kWsaProtocolType;
    case ENOPROTOOPT:
      return kWsaProtocolOption;
    case EPROTONOSUPPORT:
      return kWsaProtocolNotSupported;
    case ESOCKTNOSUPPORT:
      return kWsaSocketTypeNotSupported;
    case EOPNOTSUPP:
      return kWsaOperationNotSupported;
    case EAFNOSUPPORT:
      return kWsaFamilyNotSupported;
    case EADDRINUSE:
      return kWsaAddressInUse;
    case EADDRNOTAVAIL:
      return kWsaAddressNotAvailable;
    case ENETDOWN:
      return kWsaNetworkDown;
    case ENETUNREACH:
      return kWsaNetworkUnreachable;
    case ENETRESET:
      return kWsaNetworkReset;
    case ECONNABORTED:
      return kWsaConnectionAborted;
    case ECONNRESET:
      return kWsaConnectionReset;
    case EPIPE:
      return kWsaConnectionReset;
    case ENOBUFS:
      return kWsaNoBuffers;
    case EISCONN:
      return kWsaAlreadyConnected;
    case ENOTCONN:
      return kWsaNotConnected;
    case ESHUTDOWN:
      return kWsaShutdown;
    case ETIMEDOUT:
      return kWsaTimedOut;
    case ECONNREFUSED:
      return kWsaConnectionRefused;
    case EHOSTDOWN:
      return kWsaHostDown;
    case EHOSTUNREACH:
      return kWsaHostUnreachable;
    default:
      return errno_value;
  }
}

int StartSockets() { return 0; }

// Reads errno as it stands, so it must be called before another system call can overwrite it.
int LastSocketError() { return WinsockError(errno); }

bool ParseDottedIpv4(const char* text, Ipv4* address) {
  if (text == nullptr) return false;
  in_addr a{};
  // inet_pton returns 0 for malformed text and 1 for a valid address. The caller's address is left
  // untouched on failure.
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

std::string DottedText(Ipv4 address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool ResolveIpv4(const char* name, Ipv4* address, std::string* canonical) {
  if (name == nullptr || *name == '\0') return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = canonical != nullptr ? AI_CANONNAME : 0;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  bool found = false;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) continue;
    *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    // The official name is carried by the first entry of the list only, so it is read from list
    // and not from the entry that matched. Without one, the name asked for stands in.
    if (canonical != nullptr) {
      *canonical = list->ai_canonname != nullptr ? list->ai_canonname : name;
    }
    found = true;
    break;
  }
  ::freeaddrinfo(list);
  return found;
}

bool ReverseLookup(Ipv4 address, std::string* name) {
  const sockaddr_in sa = MakeAddress(address, 0);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name an error; otherwise the dotted digits would come
  // back as if they were a name.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0) {
    return false;
  }
  *name = host;
  return true;
}

bool LocalHostName(std::string* name) {
  char host[256] = {};
  // One byte is held back because a name that was cut short may come without a NUL; the zeroed
  // last byte then ends it.
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  *name = host;
  return true;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a move onto itself would close the handle and then mark it as empty.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // The remembered limit describes an option set on the descriptor, so the two must move
    // together, or ReceiveWithin would skip a needed change.
    receive_timeout_ms_ = other.receive_timeout_ms_;
    other.fd_ = -1;
  }
  return *this;
}

// The close-on-exec flag is set as the socket is created, leaving no moment in which a program
// started from another thread could inherit it. A failed call returns -1, which makes the Socket
// invalid.
Socket Socket::Open(int type) { return Socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0)); }

int Socket::Bind(Ipv4 address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

int Socket::Connect(Ipv4 address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  // Calling connect again would report EALREADY while the first attempt is still under way, so its
  // outcome is awaited instead.
  if (errno == EINTR) return FinishInterruptedConnect(fd_);
  return -1;
}

int Socket::Listen(int backlog) { return ::listen(fd_, backlog); }

// Has to be called before Bind, which is where the option is looked at.
int Socket::SetReuseAddress() {
  const int on = 1;
  return ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int Socket::SetNoDelay() {
  const int on = 1;
  return ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int Socket::SetSendTimeout(int timeout_ms) {
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 microseconds. A timeout of 0 gives a zero timeval, which means
  // no limit.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
  return ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Socket Socket::Accept(Ipv4* peer_address, std::uint16_t* peer_port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int fd;
  do {
    fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // On failure the peer outputs keep their old values; either pointer may be null.
  if (fd >= 0) {
    if (peer_address != nullptr) *peer_address = sa.sin_addr.s_addr;
    if (peer_port != nullptr) *peer_port = ntohs(sa.sin_port);
  }
  return Socket(fd);
}

// A call that was interrupted with -1 has sent nothing, so repeating it duplicates no bytes. The
// count may be less than length, and sending the rest is left to the caller.
ssize_t Socket::Send(const void* data, std::size_t length, int flags) {
  ssize_t n;
  do {
    n = ::send(fd_, data, length, flags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Socket::Receive(void* data, std::size_t length, int flags) {
  ssize_t n;
  do {
    n = ::recv(fd_, data, length, flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

int Socket::WaitReadable(int timeout_ms) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (r < 0 && errno == EINTR) continue;  // a signal handler ran: wait again
    if (r < 0) return -1;
    if (r == 0) return 0;
    // poll reports a descriptor that is not open through revents, not as a failed call, so it has
    // to be turned into an error here.
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    // Readable, closed by the peer or failed: the receive that follows tells which.
    return 1;
  }
}

int Socket::ReceiveWithin(void* data, std::size_t length, int flags, int timeout_ms,
                          ssize_t* count) {
  // A limit of 0 is no wait at all, which SO_RCVTIMEO cannot say (0 there is no limit).
  if (timeout_ms == 0) flags |= MSG_DONTWAIT;
  // All negative limits become -1, so that they compare equal to the remembered value and to the
  // state of a new socket.
  const int limit = timeout_ms < 0 ? -1 : timeout_ms;
  // A call with limit 0 touches neither the option nor the remembered value: limits of 5000, 0 and
  // 5000 in turn set the option once.
  if (timeout_ms != 0 && limit != receive_timeout_ms_) {
    timeval tv{};
    // For no limit tv stays zero, which removes a limit set earlier.
    if (limit > 0) {
      tv.tv_sec = limit / 1000;
      tv.tv_usec = static_cast<suseconds_t>(limit % 1000) * 1000;
    }
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return -1;
    // Remembered only once the system has accepted it, so a failed change is tried again by the
    // next call.
    receive_timeout_ms_ = limit;
  }
  const ssize_t n = Receive(data, length, flags);
  // A wait that ran out and an empty MSG_DONTWAIT receive both show as EAGAIN, hence the 0. *count
  // is written only when the result is 1, so 0 there means end of stream and not a timeout.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  *count = n;
  return 1;
}

// The outputs are written only on success, and a null pointer skips that part.
int Socket::PeerAddress(Ipv4* address, std::uint16_t* port) const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  if (address != nullptr) *address = sa.sin_addr.s_addr;
  if (port != nullptr) *port = ntohs(sa.sin_port);
  return 0;
}

// After a Bind to port 0 this is how the port chosen by the system is learned.
int Socket::LocalAddress(Ipv4* address, std::uint16_t* port) const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  if (address != nullptr) *address = sa.sin_addr.s_addr;
  if (port != nullptr) *port = ntohs(sa.sin_port);
  return 0;
}

// The descriptor stays open and owned; Close or the destructor still has to release it.
int Socket::ShutdownBoth() { return ::shutdown(fd_, SHUT_RDWR); }

int Socket::Close() {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  const int r = ::close(fd_);
  // Cleared even when close failed: the number may already belong to another file, and the
  // destructor must not close it a second time.
  fd_ = -1;
  return r;
}

}  // namespace vxfer::platform
