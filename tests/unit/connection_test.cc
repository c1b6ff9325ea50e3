// CMySock: states, connection errors, waits, retries and the peer's name.
#include "net/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/free_port.h"
#include "support/loopback_peer.h"

namespace vxfer {
namespace {

using testing::LoopbackPeer;

// Exercises connections over real local sockets, so the expectations cover the kernel's answers
// together with their translation into Windows Sockets numbers. The connected cases run in one
// order: Create, Connect to a LoopbackPeer whose lambda plays the remote end, the calls under
// test, then Join where the peer's end must be finished. Results that the lambda shares with the
// test are read after Join or pass through atomics. Blocked sends are staged by
// ReplaceWithFullPair, which swaps the descriptor behind the handle. Waits are measured on the
// monotonic clock with lower bounds slightly under the nominal time.
std::int64_t ElapsedMs(std::int64_t since) { return platform::MonotonicMillis() - since; }

TEST(CMySockState, NewObjectHasNoSocketAndTheDefaultWaits) {
  CMySock sock;
  EXPECT_EQ(sock.state(), kConnNoSocket);
  EXPECT_EQ(sock.LastError(), 0);
  EXPECT_EQ(sock.retry_limit(), 120);
  EXPECT_EQ(sock.retry_delay_ms(), 1000);
  // The pointer is null when there is no limit, so it must be checked before it is read. The
  // default of 301 is what SetTimeout(300) would store.
  ASSERT_NE(sock.timeout(), nullptr);
  EXPECT_EQ(sock.timeout()->seconds, 301);
  EXPECT_EQ(sock.timeout()->microseconds, 0);
  EXPECT_STREQ(sock.GetRuntimeClassName(), "CMySock");
  // Asking through a base reference shows that the call dispatches to the derived class; a
  // non-virtual method would answer for CObject.
  const CObject& base = sock;
  EXPECT_STREQ(base.GetRuntimeClassName(), "CMySock");
}

// Connect, Close and Create report failure as 0, Send and Receive as -1. Each block takes a new
// object, so an error left by one call cannot satisfy the check of another block.
TEST(CMySockState, CallsInTheWrongStateFailWithMinusOne) {
  {
    CMySock sock;  // no socket: connecting to a dotted address needs no lookup
    EXPECT_EQ(sock.Connect("127.0.0.1", 9), 0);
    EXPECT_EQ(sock.LastError(), kConnWrongState);
  }
  {
    CMySock sock;
    EXPECT_EQ(sock.Close(), 0);
    EXPECT_EQ(sock.LastError(), kConnWrongState);
  }
  {
    CMySock sock;
    ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
    EXPECT_EQ(sock.state(), kConnCreated);
    // A refused second Create must leave the object as the first one made it, hence the state
    // check after it.
    EXPECT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 0);
    EXPECT_EQ(sock.LastError(), kConnWrongState);
    EXPECT_EQ(sock.state(), kConnCreated);
  }
  {
    CMySock sock;  // send and receive without a socket never reach the platform
    char byte = 0;
    EXPECT_EQ(sock.Send(&byte, 1, 0), -1);
    EXPECT_EQ(sock.LastError(), kConnWrongState);
    EXPECT_EQ(sock.Receive(&byte, 1, 0), -1);
    EXPECT_EQ(sock.LastError(), kConnWrongState);
  }
}

TEST(CMySockState, CloseStoresThePlatformResultAndAllowsNoSecondClose) {
  CMySock sock;
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  EXPECT_EQ(sock.Close(), 1);
  // The state is compared with the plain 0 that a successful platform close gives. The handle is
  // -1 from then on, and another Close is refused.
  EXPECT_EQ(sock.state(), 0);
  EXPECT_EQ(sock.Handle(), -1);
  EXPECT_EQ(sock.Close(), 0);
  EXPECT_EQ(sock.LastError(), kConnWrongState);
}

TEST(CMySockConnect, RefusedConnectionReports10061) {
  CMySock sock;
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  // With no listener on the port the kernel refuses at once. The object stays in the created state
  // rather than losing its socket.
  EXPECT_EQ(sock.Connect("127.0.0.1", testing::FreeLoopbackPort()), 0);
  EXPECT_EQ(sock.LastError(), 10061);
  EXPECT_EQ(sock.state(), kConnCreated);
}

TEST(CMySockConnect, UnresolvableHostReports10022BeforeTheStateIsLookedAt) {
  for (const bool created : {true, false}) {
    SCOPED_TRACE(created ? "created" : "no socket");
    CMySock sock;
    if (created) {
      ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
    }
    // The lookup comes before the state check, so even the object without a socket reports 10022
    // and not kConnWrongState. The .invalid domain is reserved and does not resolve.
    EXPECT_EQ(sock.Connect("no-such-host.invalid", 1024), 0);
    EXPECT_EQ(sock.LastError(), 10022);
  }
}

TEST(CMySockConnect, LocalAddressMustBeDotted) {
  CMySock sock;
  // A name that Connect accepts as a target is refused here, because the local address is parsed
  // and not looked up.
  EXPECT_EQ(sock.Create(0, kSocketStream, 0, "localhost"), 0);
  EXPECT_EQ(sock.LastError(), 10022);
  EXPECT_EQ(sock.state(), kConnNoSocket);
  // The socket of the failed binding is released and a new one can be made.
  EXPECT_EQ(sock.Create(0, kSocketStream, 0, "127.0.0.1"), 1);
}

TEST(CMySockConnect, ReachesThePeerByAddressAndByName) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string got;
    LoopbackPeer peer([&](platform::Socket& s) { got = testing::ReceiveUntilClosed(s, 5000); });
    {
      CMySock sock;
      ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
      // Connect answers 1 on success, unlike the platform socket's Connect, which answers 0.
      ASSERT_EQ(sock.Connect(host, peer.port()), 1);
      EXPECT_EQ(sock.state(), kConnConnected);
      // Every message of a session awaits its answer: none may wait in the send queue.
      int nodelay = 0;
      socklen_t len = sizeof nodelay;
      ASSERT_EQ(::getsockopt(sock.Handle(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
      EXPECT_NE(nodelay, 0);
      EXPECT_EQ(sock.Send("abc", 3, 0), 3);
    }  // the destructor closes the connection: the peer sees the end
    // Join has to follow the inner scope: the lambda reads until the connection closes, and got
    // may be read only once the lambda has finished writing it.
    peer.Join();
    EXPECT_EQ(got, "abc");
  }
}

// One row of the table. When limited is false, timeout() must be null and expected_seconds is not
// looked at.
struct TimeoutCase {
  int seconds;
  bool limited;
  long expected_seconds;
};

TEST(CMySockTimeout, SetTimeoutRules) {
  // A positive setting gains one second (1 gives 2, 7200 gives 7201) and 0 removes the limit. A
  // negative one gives 300 without the extra second, so -5 ends one below the default of 301.
  const TimeoutCase cases[] = {
      {300, true, 301}, {1, true, 2}, {0, false, 0}, {-5, true, 300}, {7200, true, 7201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    CMySock sock;
    sock.SetTimeout(c.seconds);
    if (!c.limited) {
      EXPECT_EQ(sock.timeout(), nullptr);
      continue;
    }
    ASSERT_NE(sock.timeout(), nullptr);
    EXPECT_EQ(sock.timeout()->seconds, c.expected_seconds);
    EXPECT_EQ(sock.timeout()->microseconds, 0);
  }
}

TEST(CMySockReceive, ReturnsWhatArrivedThenZeroWhenThePeerCloses) {
  LoopbackPeer peer([](platform::Socket& s) { testing::SendAll(s, "hello", 5); });
  CMySock sock;
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
  char buffer[64] = {};
  int total = 0;
  // A stream may deliver the five bytes in several pieces, so they are gathered. The check on n
  // ends the test on an early close or error, where the loop would otherwise not advance.
  while (total < 5) {
    const int n = sock.Receive(buffer + total, static_cast<int>(sizeof buffer) - total, 0);
    ASSERT_GT(n, 0);
    total += n;
  }
  EXPECT_EQ(std::string(buffer, 5), "hello");
  peer.Join();
  // With the peer finished, the next receive meets the end of the stream, which is a 0 and not an
  // error.
  EXPECT_EQ(sock.Receive(buffer, sizeof buffer, 0), 0);
}

TEST(CMySockReceive, ExpiredWaitReturnsZero) {
  // Written by the test while the peer's lambda reads it at the same time, hence atomic.
  std::atomic<bool> done{false};
  LoopbackPeer peer([&](platform::Socket& s) {
    // Stay connected and silent until the client has given up.
    while (!done) s.WaitReadable(50);
  });
  CMySock sock;
  sock.SetTimeout(1);  // a 2-second wait
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
  char byte;
  const auto start = platform::MonotonicMillis();
  // A closed peer would also give 0, so the elapsed time is what proves that the wait expired: at
  // least 1900 of the 2000 ms.
  EXPECT_EQ(sock.Receive(&byte, 1, 0), 0);
  EXPECT_GE(ElapsedMs(start), 1900);
  // Lets the peer's loop end; without it the lambda would go on for good.
  done = true;
}

// The receive that waits by itself: each limit is the one asked for, also after a longer one
// was set on the socket, a limit of 0 does not wait, and the end of the stream is a count of 0.
TEST(SocketReceiveWithin, EachWaitKeepsItsOwnLimit) {
  // Holds back the second byte until the 200 ms wait and the zero wait have both found nothing.
  std::atomic<bool> second{false};
  LoopbackPeer peer([&](platform::Socket& s) {
    testing::SendAll(s, "a", 1);
    while (!second) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testing::SendAll(s, "b", 1);
  });
  platform::Socket sock = platform::Socket::Open(platform::kStreamSocket);
  ASSERT_TRUE(sock.valid());
  // The platform socket takes the address in network byte order, hence htonl.
  ASSERT_EQ(sock.Connect(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(peer.port())), 0);
  char byte = 0;
  ssize_t count = -1;
  // The return value tells whether the receive finished (1) or the wait expired (0), and the byte
  // count comes back through count. That keeps an expired wait apart from the end of the stream,
  // which is 1 with a count of 0.
  ASSERT_EQ(sock.ReceiveWithin(&byte, 1, 0, 5000, &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(byte, 'a');
  auto start = platform::MonotonicMillis();
  EXPECT_EQ(sock.ReceiveWithin(&byte, 1, 0, 200, &count), 0);  // not the 5 s set before
  EXPECT_GE(ElapsedMs(start), 150);
  // The bound lies between the 200 ms asked for and the earlier 5000 ms, so a limit left over from
  // the first call would fail here.
  EXPECT_LT(ElapsedMs(start), 2000);
  start = platform::MonotonicMillis();
  EXPECT_EQ(sock.ReceiveWithin(&byte, 1, 0, 0, &count), 0);  // nothing there: no wait at all
  EXPECT_LT(ElapsedMs(start), 150);
  second = true;
  // A limit of -1 waits until something arrives, so the flag that releases the byte must be set
  // first.
  ASSERT_EQ(sock.ReceiveWithin(&byte, 1, 0, -1, &count), 1);
  EXPECT_EQ(byte, 'b');
  peer.Join();  // the peer's end closes
  ASSERT_EQ(sock.ReceiveWithin(&byte, 1, 0, 5000, &count), 1);
  EXPECT_EQ(count, 0);
}

// Puts behind the connection's handle one end of a local stream pair whose send path is full,
// so that every send would block until the other end (returned) is read.
int ReplaceWithFullPair(CMySock& sock) {
  // The first end goes behind the handle; the second is returned and the caller must close it. A
  // result of -1 means that the setup failed.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  std::vector<char> chunk(4096, 'x');
  // Non-blocking mode is what ends this loop: send takes bytes until the buffer is full and then
  // returns -1 instead of waiting.
  while (::send(pair[0], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
  }
  // The loop also stops on a real failure; only a would-block error shows that the path is full.
  if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  // Puts the full end under the number the connection already holds and closes the socket that was
  // there. Both numbers share one open description, so the non-blocking flag stays in force after
  // the first number is closed.
  if (::dup2(pair[0], sock.Handle()) < 0) return -1;
  ::close(pair[0]);
  return pair[1];
}

TEST(CMySockSend, WouldBlockIsRetriedUpToTheLimitThenFails) {
  // Three retries, 40 ms apart. Send is accepted after Create alone, so no Connect is needed here.
  CMySock sock(3, 40);
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  const int reader = ReplaceWithFullPair(sock);
  ASSERT_GE(reader, 0);
  const auto start = platform::MonotonicMillis();
  EXPECT_EQ(sock.Send("y", 1, 0), -1);
  EXPECT_EQ(sock.LastError(), 10035);
  EXPECT_GE(ElapsedMs(start), 3 * 40 - 5);  // three pauses before giving up
  ::close(reader);
}

TEST(CMySockSend, WouldBlockRetrySucceedsOnceThePeerReads) {
  // 200 pauses of 10 ms allow about 2 seconds, far more than the 100 ms before the reader starts.
  CMySock sock(200, 10);
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  const int reader = ReplaceWithFullPair(sock);
  ASSERT_GE(reader, 0);
  std::thread drain([reader]() {
    // The delay lets the first attempts meet a full queue, so that the send succeeds through a
    // retry.
    platform::SleepMillis(100);
    std::vector<char> sink(1 << 16);
    while (::recv(reader, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
    }
  });
  EXPECT_EQ(sock.Send("y", 1, 0), 1);
  // The thread reads from this descriptor and must end before it is closed.
  drain.join();
  ::close(reader);
}

TEST(CMySockSend, PeerThatClosedGivesAnErrorNotASignal) {
  LoopbackPeer peer([](platform::Socket& s) { s.Close(); });
  CMySock sock;
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
  peer.Join();
  platform::SleepMillis(20);
  std::vector<char> data(4096, 'z');
  int result = 0;
  // The kernel may accept the first sends after the peer has closed; the failure shows once the
  // reset has come back. Hence up to 100 tries with short pauses.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = sock.Send(data.data(), static_cast<int>(data.size()), 0);
    platform::SleepMillis(2);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sock.LastError(), 10054);  // reset, or the broken pipe that stands for it
}

TEST(CMySockPeerName, GivesTheDottedAddressAndTheName) {
  LoopbackPeer peer([](platform::Socket& s) { testing::ReceiveUntilClosed(s, 5000); });
  CMySock sock;
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
  // Sixteen bytes hold the longest dotted address, 15 characters, and its terminator.
  std::array<char, 16> ip{};
  std::array<char, 64> name{};
  EXPECT_EQ(sock.PeerName(ip, name), ip.data());
  EXPECT_STREQ(ip.data(), "127.0.0.1");
  // The name depends on the machine's own lookup, so the test only rules out an empty text and the
  // star.
  EXPECT_STRNE(name.data(), "");
  EXPECT_STRNE(name.data(), "*");
  // Without an address buffer the result is null even though the call succeeded.
  name.fill('\0');
  // Null is also the failure result, so the cleared name being filled again is the proof that the
  // call did its work.
  EXPECT_EQ(sock.PeerName({}, name), nullptr);
  EXPECT_STRNE(name.data(), "");
}

TEST(CMySockPeerName, AddressWithoutReverseEntryGivesStar) {
  LoopbackPeer peer([](platform::Socket& s) { testing::ReceiveUntilClosed(s, 5000); },
                    "127.0.0.77");
  CMySock sock;
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  ASSERT_EQ(sock.Connect("127.0.0.77", peer.port()), 1);
  std::array<char, 16> ip{};
  std::array<char, 64> name{};
  ASSERT_NE(sock.PeerName(ip, name), nullptr);
  EXPECT_STREQ(ip.data(), "127.0.0.77");
  EXPECT_STREQ(name.data(), "*");
}

TEST(CMySockPeerName, FailsWithoutAConnection) {
  CMySock sock;
  // The socket exists but has no peer, so it is the platform call that fails and its error that is
  // reported.
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  std::array<char, 16> ip{};
  EXPECT_EQ(sock.PeerName(ip, {}), nullptr);
  EXPECT_EQ(sock.LastError(), 10057);  // not connected
}

TEST(LocalAddress, ResolvesAGivenNameOrTheLocalHost) {
  std::array<char, 16> ip{};
  std::array<char, 32> name{};
  std::strcpy(name.data(), "localhost");
  // The name buffer is input and output: a text in it is looked up, an empty one asks for the
  // local host.
  EXPECT_EQ(GetLocalAddress(ip, name, -1), 0);
  EXPECT_STREQ(ip.data(), "127.0.0.1");

  std::strcpy(name.data(), "no-such-host.invalid");
  EXPECT_EQ(GetLocalAddress(ip, name, -1), -1);

  ip.fill('\0');
  name.fill('\0');
  // A length of 0 does not cut the name, which must come back non-empty.
  ASSERT_EQ(GetLocalAddress(ip, name, 0), 0);
  EXPECT_STRNE(name.data(), "");
  platform::Ipv4 parsed = 0;
  EXPECT_TRUE(platform::ParseDottedIpv4(ip.data(), &parsed)) << ip.data();

  // A length cuts the copied name.
  std::array<char, 32> cut{};
  // No address buffer is needed. A host called buildhost would give bu, and a one-letter name
  // stays whole, hence the minimum.
  ASSERT_EQ(GetLocalAddress({}, cut, 2), 0);
  EXPECT_EQ(std::strlen(cut.data()), std::min<std::size_t>(2, std::strlen(name.data())));
}

TEST(SocketErrors, ErrnoValuesBecomeWindowsSocketsNumbers) {
  // EPIPE shares 10054 with ECONNRESET, so a caller sees one number for a lost connection. ENOENT
  // stands for the values without a translation, which pass through unchanged.
  const std::pair<int, int> cases[] = {
      {EWOULDBLOCK, 10035}, {EAGAIN, 10035},       {EINVAL, 10022},        {EACCES, 10013},
      {EMFILE, 10024},      {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
      {ENETUNREACH, 10051}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},    {ENOBUFS, 10055},
      {ENOTCONN, 10057},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},  {EHOSTUNREACH, 10065},
      {EPIPE, 10054},       {ENOENT, ENOENT},
  };
  for (const auto& [err, expected] : cases) {
    EXPECT_EQ(platform::WinsockError(err), expected) << "errno " << err;
  }
}

}  // namespace
}  // namespace vxfer
