// Windows Sockets: a loopback exchange, and the system's own error numbers.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace vxfer::platform {
namespace {

// Helpers that return a value use EXPECT, because ASSERT leaves the function with a plain return
// and compiles only where the result is void.
Ipv4 Loopback() {
  Ipv4 address = 0;
  EXPECT_TRUE(ParseDottedIpv4("127.0.0.1", &address));
  return address;
}

// A listening socket on a free loopback port.
Socket Listening(std::uint16_t* port) {
  Socket listener = Socket::Open(kStreamSocket);
  EXPECT_TRUE(listener.valid());
  // Port 0 lets the system choose a free port, which LocalAddress then reads back for the client
  // to connect to.
  EXPECT_EQ(listener.Bind(Loopback(), 0), 0);
  EXPECT_EQ(listener.Listen(1), 0);
  EXPECT_EQ(listener.LocalAddress(nullptr, port), 0);
  return listener;
}

TEST(SocketWindows, LoopbackExchangeAndReceiveWait) {
  ASSERT_EQ(StartSockets(), 0);
  std::uint16_t port = 0;
  Socket listener = Listening(&port);
  // The server takes one connection, echoes five bytes and ends; peer is destroyed with the
  // lambda, which closes the connection.
  std::thread server([&] {
    Socket peer = listener.Accept(nullptr, nullptr);
    char buffer[5] = {};
    if (peer.Receive(buffer, 5, 0) == 5) peer.Send(buffer, 5, 0);
  });
  Socket client = Socket::Open(kStreamSocket);
  ASSERT_EQ(client.Connect(Loopback(), port), 0) << LastSocketError();
  EXPECT_EQ(client.SetNoDelay(), 0);
  // A wait of 0 only polls. The server sends nothing before it has received, so the answer here
  // cannot depend on timing.
  EXPECT_EQ(client.WaitReadable(0), 0);  // nothing has arrived yet
  ASSERT_EQ(client.Send("hello", 5, 0), 5);
  EXPECT_EQ(client.WaitReadable(5000), 1);
  // Only five bytes are received; the sixth stays zero and ends the string for EXPECT_STREQ.
  char echo[6] = {};
  EXPECT_EQ(client.Receive(echo, 5, 0), 5);
  EXPECT_STREQ(echo, "hello");
  Ipv4 peer = 0;
  EXPECT_EQ(client.PeerAddress(&peer, nullptr), 0);
  EXPECT_EQ(DottedText(peer), "127.0.0.1");
  server.join();
  // After the join the peer socket is gone, so Receive reports the orderly end as 0 instead of
  // waiting for data.
  EXPECT_EQ(client.Receive(echo, 5, 0), 0);  // the server closed
  EXPECT_EQ(client.Close(), 0);
  EXPECT_FALSE(client.valid());
}

TEST(SocketWindows, RefusedConnectionReportsTheSystemNumber) {
  std::uint16_t port = 0;
  {
    // The listener closes at the end of this block but port keeps its number, so the connection
    // below goes to a port where nobody listens.
    Socket listener = Listening(&port);  // a port that was free, now closed again
  }
  Socket client = Socket::Open(kStreamSocket);
  ASSERT_TRUE(client.valid());
  EXPECT_EQ(client.Connect(Loopback(), port), -1);
  // Read directly after the failed call, since a further socket call could replace the number.
  EXPECT_EQ(LastSocketError(), kWsaConnectionRefused);
}

TEST(SocketWindows, NamesAndAddresses) {
  Ipv4 address = 0;
  // Three parts are not accepted as an address, although some parsers would read them as a short
  // form.
  EXPECT_FALSE(ParseDottedIpv4("127.0.0", &address));
  // The .invalid domain is reserved and never resolves, so the lookup fails on a normally
  // configured network.
  EXPECT_FALSE(ResolveIpv4("no-such-host.invalid", &address, nullptr));
  EXPECT_TRUE(ResolveIpv4("127.0.0.1", &address, nullptr));
  EXPECT_EQ(DottedText(address), "127.0.0.1");
  std::string host;
  EXPECT_TRUE(LocalHostName(&host));
  EXPECT_FALSE(host.empty());
}

}  // namespace
}  // namespace vxfer::platform
