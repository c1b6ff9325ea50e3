// A loopback port that nothing listens on.
#include "support/free_port.h"

#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>

#include "platform/socket.h"

namespace vxfer::testing {

int FreeLoopbackPort() {
  platform::Socket s = platform::Socket::Open(SOCK_STREAM);
  platform::Ipv4 ip = 0;
  platform::ParseDottedIpv4("127.0.0.1", &ip);
  std::uint16_t port = 0;
  if (!s.valid() || s.Bind(ip, 0) != 0 || s.LocalAddress(nullptr, &port) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  return port;  // released when s closes
}

}  // namespace vxfer::testing
