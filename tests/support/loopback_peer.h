// A scripted TCP peer on a loopback address and a free port, for tests of the connection and
// the framing: the script runs in its own thread with the accepted socket.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/socket.h"

namespace vxfer::testing {

class LoopbackPeer {
 public:
  using Script = std::function<void(platform::Socket&)>;

  // Listens on address at a free port and runs script with the first connection accepted.
  explicit LoopbackPeer(Script script, const std::string& address = "127.0.0.1");
  // Joins the script's thread (the script must end on its own).
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  void Join();

 private:
  platform::Socket listener_;
  int port_ = 0;
  std::thread thread_;
};

// A connection to 127.0.0.1:port (the connect is expected to succeed).
platform::Socket ConnectLoopback(int port);
// Sends every byte; false when the connection fails first.
bool SendAll(platform::Socket& socket, const void* data, std::size_t length);
// Receives exactly length bytes; false when the connection ends first.
bool ReceiveExactly(platform::Socket& socket, void* data, std::size_t length);
// Reads until the peer closes (or the wait of timeout_ms expires); the bytes read.
std::string ReceiveUntilClosed(platform::Socket& socket, int timeout_ms);

}  // namespace vxfer::testing
