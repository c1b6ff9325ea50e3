// Scripted loopback peers.
#include "support/loopback_peer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <stdexcept>

namespace vxfer::testing {

namespace {
// Plays one side of a TCP conversation against the code under test. A LoopbackPeer listens first,
// then hands a single accepted connection to the script on its own thread; the helpers below send
// and receive whole messages over such sockets. This limit bounds the wait for a client, and so
// how long Join can block when none comes.
constexpr int kAcceptWaitMs = 15000;
}  // namespace

LoopbackPeer::LoopbackPeer(Script script, const std::string& address) {
  platform::Ipv4 ip = 0;
  if (!platform::ParseDottedIpv4(address.c_str(), &ip)) throw std::runtime_error("bad address");
  listener_ = platform::Socket::Open(SOCK_STREAM);
  std::uint16_t port = 0;
  // Port 0 lets the system choose a free port, which LocalAddress reads back. Listening starts
  // before the thread does, so a client may connect as soon as the constructor returns.
  if (!listener_.valid() || listener_.Bind(ip, 0) != 0 || listener_.Listen(4) != 0 ||
      listener_.LocalAddress(nullptr, &port) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = port;
  thread_ = std::thread([this, script = std::move(script)]() {
    // A client that never comes must not hang the test: give up after a while.
    if (listener_.WaitReadable(kAcceptWaitMs) != 1) return;
    platform::Socket connection = listener_.Accept(nullptr, nullptr);
    if (connection.valid()) script(connection);
  });
}

// The thread uses listener_ through this, so it must finish before the members are destroyed.
LoopbackPeer::~LoopbackPeer() { Join(); }

void LoopbackPeer::Join() {
  if (thread_.joinable()) thread_.join();
}

platform::Socket ConnectLoopback(int port) {
  platform::Socket s = platform::Socket::Open(SOCK_STREAM);
  platform::Ipv4 ip = 0;
  platform::ParseDottedIpv4("127.0.0.1", &ip);
  // A failed connection is recorded as a test failure, but the socket is still returned.
  EXPECT_EQ(s.Connect(ip, static_cast<std::uint16_t>(port)), 0);
  return s;
}

bool SendAll(platform::Socket& socket, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // One call may send only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = socket.Send(p, length, 0);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReceiveExactly(platform::Socket& socket, void* data, std::size_t length) {
  char* p = static_cast<char*>(data);
  while (length > 0) {
    const ssize_t n = socket.Receive(p, length, 0);
    // Zero means the peer closed early; bytes already received stay in the caller's buffer.
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReceiveUntilClosed(platform::Socket& socket, int timeout_ms) {
  std::string all;
  char chunk[4096];
  // The timeout applies to each wait, not to the whole read, and running out of it also ends the
  // loop with what has arrived.
  while (socket.WaitReadable(timeout_ms) == 1) {
    const ssize_t n = socket.Receive(chunk, sizeof chunk, 0);
    if (n <= 0) break;
    all.append(chunk, static_cast<std::size_t>(n));
  }
  return all;
}

}  // namespace vxfer::testing
