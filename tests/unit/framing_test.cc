// Framed messages: the header on the wire, replies assembled from pieces, and the failures that
// end a session (124, 126) without overrunning the buffer or touching the connection again.
#include "net/framing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "net/connection.h"
#include "platform/clock.h"
#include "run/run_context.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::LoopbackPeer;

constexpr int kBlock = 256;
// The largest message that fits: a 16-byte header and 256 bytes of payload, 272 in all.
constexpr int kCapacity = kBlock + fmt::kHeaderSize;
constexpr int kGuard = 64;  // bytes past the capacity that must never change
constexpr char kSentinel = '\x5A';

// Writes the four fields as little-endian 32-bit numbers at their places in the header. The length
// is taken as given, without a check, so that tests can announce lengths that are false.
std::string Header(int number, int code, int length, int code2) {
  std::string h(fmt::kHeaderSize, '\0');
  fmt::PutLe32(h.data() + fmt::kHeaderNumber, number);
  fmt::PutLe32(h.data() + fmt::kHeaderCode, code);
  fmt::PutLe32(h.data() + fmt::kHeaderLength, length);
  fmt::PutLe32(h.data() + fmt::kHeaderCode2, code2);
  return h;
}

// The length on the wire counts the header too: 200 bytes of payload are announced as 216, and an
// empty message as 16.
std::string Message(int number, int code, int code2, const std::string& payload) {
  return Header(number, code, fmt::kHeaderSize + static_cast<int>(payload.size()), code2) + payload;
}

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buffer is really larger than the capacity announced on the next line. A write past the
    // capacity therefore lands in memory the test owns and shows up as a changed sentinel.
    ctx_.session.buffer.assign(kCapacity + kGuard, kSentinel);
    ctx_.session.capacity = kCapacity;
    ctx_.session.message.flags = kSessionStart;
    // Trace lines go to a temporary file, so that tests can read back what was printed.
    trace_ = std::tmpfile();
    ctx_.output.SetConsole(trace_);
  }
  void TearDown() override { std::fclose(trace_); }

  void Connect(const LoopbackPeer& peer) {
    ASSERT_EQ(sock_.Create(0, kSocketStream, 0, nullptr), 1);
    ASSERT_EQ(sock_.Connect("127.0.0.1", peer.port()), 1);
    // The session only points at the socket. Tests that use a local socket set this pointer
    // themselves.
    ctx_.session.connection = &sock_;
  }

  // Sets the length to the payload alone, as SendFramedMessage expects; after a send it includes
  // the header, so this must run again before the next one. The payload goes behind the space kept
  // for the header and must fit in the buffer, as the copy does not check. The flags are left as
  // they are.
  void PrepareSend(int number, int code, int code2, const std::string& payload) {
    MessageRecord& m = ctx_.session.message;
    m.number = number;
    m.code = code;
    m.code2 = code2;
    m.length = static_cast<int>(payload.size());
    std::copy(payload.begin(), payload.end(), ctx_.session.buffer.begin() + fmt::kHeaderSize);
  }

  // As the session does: its own state and connection, trace lines only with -X.
  bool Send() {
    return SendFramedMessage(ctx_.session, ctx_.session.connection, ctx_.TraceOutput());
  }
  bool Receive() {
    return ReceiveFramedMessage(ctx_.session, ctx_.session.connection, ctx_.TraceOutput());
  }

  bool GuardIntact() const {
    for (std::size_t i = kCapacity; i < ctx_.session.buffer.size(); ++i) {
      if (ctx_.session.buffer[i] != kSentinel) return false;
    }
    return true;
  }

  std::string TraceText() { return testing::ReadStream(trace_); }

  RunContext ctx_;
  CMySock sock_{3, 10};
  std::FILE* trace_ = nullptr;
};

TEST_F(FramingTest, SendPutsHeaderAndPayloadOnTheWireInOneMessage) {
  struct Case {
    int number, code, code2;
    std::string payload;
  };
  // The cases run from a bare header to a full block, which uses the capacity exactly. The
  // negative code checks the sign, and the four different bytes of 0x12345678 would show a wrong
  // byte order.
  const Case cases[] = {
      {kMsgEndRequest, 0, 0, ""},
      {kMsgBlockRequest, 0, 7, ""},
      {kMsgIdentifyRequest, 61, 4, std::string(fmt::kSealedPairSize, 'r')},
      {kMsgDataBlock, -3, 0x12345678, std::string(kBlock, '\xF0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::string wire;
    LoopbackPeer peer([&](platform::Socket& s) { wire = testing::ReceiveUntilClosed(s, 5000); });
    CMySock sock;
    ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
    ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
    ctx_.session.connection = &sock;
    // Set again for each case, so that every message starts from a session without a failure.
    ctx_.session.message.flags = kSessionStart;
    PrepareSend(c.number, c.code, c.code2, c.payload);
    EXPECT_TRUE(Send());
    EXPECT_EQ(ctx_.session.message.length, 16 + static_cast<int>(c.payload.size()));
    // The peer collects bytes until the connection closes, so the close comes first. Only after
    // Join is its text complete and ready to compare.
    ASSERT_EQ(sock.Close(), 1);
    peer.Join();
    EXPECT_EQ(wire, Message(c.number, c.code, c.code2, c.payload));
  }
}

TEST_F(FramingTest, ReplyArrivingInPiecesIsAssembled) {
  const std::string payload(200, 'p');
  const std::string reply = Message(kMsgIdentifyReply, 5, 2, payload);
  LoopbackPeer peer([&](platform::Socket& s) {
    // The cuts fall at awkward places: 3 bytes end inside the first header field, the next 20
    // complete the header and bring 7 bytes of payload, and the last 193 make up the 216. The
    // pauses give each piece time to arrive alone.
    testing::SendAll(s, reply.data(), 3);
    platform::SleepMillis(30);
    testing::SendAll(s, reply.data() + 3, 20);
    platform::SleepMillis(30);
    testing::SendAll(s, reply.data() + 23, reply.size() - 23);
    testing::ReceiveUntilClosed(s, 5000);
  });
  Connect(peer);
  ASSERT_TRUE(Receive());
  const MessageRecord& m = ctx_.session.message;
  EXPECT_EQ(m.number, kMsgIdentifyReply);
  EXPECT_EQ(m.code, 5);
  EXPECT_EQ(m.code2, 2);
  EXPECT_EQ(m.length, 16 + 200);
  EXPECT_EQ(std::string(ctx_.session.buffer.data() + 16, 200), payload);
  EXPECT_EQ(m.flags & kSessionFailure, 0u);
  EXPECT_TRUE(GuardIntact());
  ASSERT_EQ(sock_.Close(), 1);
}

// The receive wait is the whole message's: a peer that sends one byte now and then, each well
// within the wait, cannot hold the session beyond one wait (1 s asked: a 2-second wait).
TEST_F(FramingTest, APeerTricklingBytesIsGivenOneWaitForTheWholeMessage) {
  // 116 bytes at 100 ms each take over 11 seconds. If every byte renewed the wait, the receive
  // would go on far past the 5-second limit checked below.
  const std::string reply = Message(kMsgDataAck, 0, 0, std::string(100, 't'));
  std::atomic<bool> done{false};
  LoopbackPeer peer([&](platform::Socket& s) {
    for (std::size_t i = 0; i < reply.size() && !done; ++i) {
      if (!testing::SendAll(s, reply.data() + i, 1)) break;
      platform::SleepMillis(100);
    }
  });
  CMySock sock;
  sock.SetTimeout(1);
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
  ctx_.session.connection = &sock;
  const auto start = platform::MonotonicMillis();
  EXPECT_FALSE(Receive());
  const auto waited = platform::MonotonicMillis() - start;
  // Tells the peer to stop at its next byte, so that the test need not sit through the rest of the
  // message.
  done = true;
  EXPECT_GE(waited, 1900);
  EXPECT_LT(waited, 5000);
  EXPECT_EQ(ctx_.session.message.code, kCodeReceiveFailed);
  EXPECT_EQ(ctx_.session.message.code2, 0);
  EXPECT_TRUE(GuardIntact());
}

TEST_F(FramingTest, PeerClosingMidMessageFailsWith126And0) {
  const std::string reply = Message(kMsgDataAck, 0, 0, std::string(100, 'a'));
  // Nothing at all, part of the header, the whole header without payload, and 115 of 116 bytes:
  // each must fail in the same way, whether the close comes in the header or in the payload.
  for (const std::size_t sent :
       {std::size_t{0}, std::size_t{10}, std::size_t{16}, reply.size() - 1}) {
    SCOPED_TRACE(sent);
    LoopbackPeer peer([&](platform::Socket& s) { testing::SendAll(s, reply.data(), sent); });
    CMySock sock;
    ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
    ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
    ctx_.session.connection = &sock;
    // A fresh record keeps the failure flag and codes of the previous pass from satisfying the
    // checks of this one.
    ctx_.session.message = MessageRecord{};
    ctx_.session.message.flags = kSessionStart;
    EXPECT_FALSE(Receive());
    EXPECT_EQ(ctx_.session.message.code, kCodeReceiveFailed);
    EXPECT_EQ(ctx_.session.message.code2, 0);
    EXPECT_NE(ctx_.session.message.flags & kSessionFailure, 0u);
  }
}

TEST_F(FramingTest, HeaderLengthsThatDoNotFitFailAtOnceWithoutOverrun) {
  // A length includes the header, so 16 is the smallest that makes sense and 15 is just below it.
  // 273 is one more than the capacity of 272, and INT_MAX would overflow in any sum that added to
  // it as an int.
  const int lengths[] = {0, 15, -1, kCapacity + 1, INT_MAX};
  for (const int length : lengths) {
    SCOPED_TRACE(length);
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](platform::Socket& s) {
      const std::string bytes = Header(kMsgDataAck, 0, length, 0);
      testing::SendAll(s, bytes.data(), bytes.size());
      // Send nothing more and stay connected: only the header can end the receive.
      for (int i = 0; i < 400 && !done; ++i) s.WaitReadable(50);
    });
    CMySock sock;
    sock.SetTimeout(0);  // no time limit: a receive that waited for more would never return
    ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
    ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
    ctx_.session.connection = &sock;
    // Refilled for each length, so that a damaged guard points to the length being tried.
    ctx_.session.buffer.assign(kCapacity + kGuard, kSentinel);
    ctx_.session.message = MessageRecord{};
    ctx_.session.message.flags = kSessionStart;
    const auto start = platform::MonotonicMillis();
    EXPECT_FALSE(Receive());
    EXPECT_LT(platform::MonotonicMillis() - start, 10000);
    // Releases the peer, which otherwise stays connected until its 400 waits are used up.
    done = true;
    EXPECT_EQ(ctx_.session.message.code, kCodeReceiveFailed);
    EXPECT_EQ(ctx_.session.message.code2, 0);
    EXPECT_TRUE(GuardIntact());
  }
}

TEST_F(FramingTest, CapacityBeyondTheBufferIsNeverTrusted) {
  // The payload alone is as large as the capacity, so the header announces 272 + 16 = 288 bytes.
  const std::string big = Message(kMsgBlockReply, 0, 0, std::string(kCapacity, 'b'));
  LoopbackPeer peer([&](platform::Socket& s) {
    testing::SendAll(s, big.data(), big.size());
    testing::ReceiveUntilClosed(s, 5000);
  });
  Connect(peer);
  // The buffer now has 272 bytes and no guard, while the capacity claims 1088. The 288 bytes would
  // pass a check against the capacity alone, so the real size of the buffer has to count too.
  ctx_.session.buffer.assign(kCapacity, kSentinel);
  ctx_.session.capacity = kCapacity * 4;  // inconsistent on purpose
  EXPECT_FALSE(Receive());
  EXPECT_EQ(ctx_.session.message.code, kCodeReceiveFailed);
  EXPECT_EQ(ctx_.session.buffer.size(), static_cast<std::size_t>(kCapacity));
  ASSERT_EQ(sock_.Close(), 1);
}

TEST_F(FramingTest, ShortSendFailsWith124And0) {
  CMySock sock(3, 10);
  ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
  // Behind the handle: a non-blocking local stream pair with room for less than the message,
  // so that the one send takes only part of it.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  // Puts the local stream in place of the TCP socket under the same descriptor number, so the
  // socket object sends into the pair without knowing it. O_NONBLOCK belongs to the open
  // description that both descriptors share, so it still holds after pair[0] is closed.
  ASSERT_GE(::dup2(pair[0], sock.Handle()), 0);
  ::close(pair[0]);
  ctx_.session.connection = &sock;
  // 8 MiB, meant to be far more than the pair can hold. The other end stays open but unread until
  // the checks are done; closing it earlier would give a connection error instead of a short send.
  const std::size_t payload = 8u << 20;
  ctx_.session.buffer.assign(payload + 16, 'd');
  ctx_.session.message.number = kMsgDataBlock;
  ctx_.session.message.length = static_cast<int>(payload);
  EXPECT_FALSE(Send());
  EXPECT_EQ(ctx_.session.message.code, kCodeSendFailed);
  // A short send is not a system error, so the second code is 0. The next test shows the other
  // case, where the connection's own error appears there.
  EXPECT_EQ(ctx_.session.message.code2, 0);
  EXPECT_NE(ctx_.session.message.flags & kSessionFailure, 0u);
  ::close(pair[1]);
}

TEST_F(FramingTest, FailedSendReportsTheConnectionsError) {
  LoopbackPeer peer([](platform::Socket& s) { s.Close(); });
  Connect(peer);
  peer.Join();
  platform::SleepMillis(20);
  // The first send may still be taken by the system; a later one meets the reset.
  bool failed = false;
  // How soon the reset arrives is a matter of timing, so the send is repeated, at most 50 times
  // with 5 ms between tries, until one fails.
  for (int i = 0; i < 50 && !failed; ++i) {
    ctx_.session.message.flags = kSessionStart;
    PrepareSend(kMsgDataBlock, 0, 0, std::string(kBlock, 'd'));
    failed = !Send();
    platform::SleepMillis(5);
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(ctx_.session.message.code, kCodeSendFailed);
  // 10054 is the Winsock number for a connection reset by the peer.
  EXPECT_EQ(ctx_.session.message.code2, 10054);
}

TEST_F(FramingTest, AfterAFailureNothingTouchesTheConnection) {
  std::string wire;
  const std::string waiting = Message(kMsgDataAck, 0, 0, "");
  LoopbackPeer peer([&](platform::Socket& s) {
    testing::SendAll(s, waiting.data(), waiting.size());
    wire = testing::ReceiveUntilClosed(s, 5000);
  });
  Connect(peer);
  // The failure flag is set by hand while the connection itself still works. Whatever is sent or
  // read from here on would therefore be the framing code's doing and not blocked by a broken
  // socket.
  ctx_.session.message.flags = kSessionStart | kSessionFailure;
  ctx_.session.message.code = 42;
  ctx_.session.message.code2 = 43;
  PrepareSend(kMsgDataBlock, 0, 0, "abc");
  EXPECT_FALSE(Send());
  EXPECT_FALSE(Receive());
  EXPECT_EQ(ctx_.session.message.code, 0);  // as prepared: no failure code was added
  // The reply the peer sent is still unread.
  char buffer[64];
  int total = 0;
  // Reads straight from the socket, past the framing code. A stream may deliver the 16 bytes in
  // parts, hence the loop.
  while (total < 16) {
    const int n = sock_.Receive(buffer + total, static_cast<int>(sizeof buffer) - total, 0);
    ASSERT_GT(n, 0);
    total += n;
  }
  EXPECT_EQ(std::string(buffer, 16), waiting);
  // The peer's text is complete only once the connection has closed and its thread has been
  // joined.
  ASSERT_EQ(sock_.Close(), 1);
  peer.Join();
  EXPECT_EQ(wire, "");  // nothing was sent
  EXPECT_EQ(TraceText(), "");
}

TEST_F(FramingTest, EndRequestWithACodeIsSentButEndsTheSession) {
  for (const int code : {0, 57}) {
    SCOPED_TRACE(code);
    std::string wire;
    LoopbackPeer peer([&](platform::Socket& s) { wire = testing::ReceiveUntilClosed(s, 5000); });
    CMySock sock;
    ASSERT_EQ(sock.Create(0, kSocketStream, 0, nullptr), 1);
    ASSERT_EQ(sock.Connect("127.0.0.1", peer.port()), 1);
    ctx_.session.connection = &sock;
    ctx_.session.message.flags = kSessionStart;
    PrepareSend(kMsgEndRequest, code, 9, "");
    // The return value tells whether the session may go on, not whether the bytes left: with code
    // 57 the result is false, yet the peer receives the whole header, as checked below.
    EXPECT_EQ(Send(), code == 0);
    EXPECT_EQ((ctx_.session.message.flags & kSessionFailure) != 0, code != 0);
    EXPECT_EQ(ctx_.session.message.code, code);  // the client's own code stays
    ASSERT_EQ(sock.Close(), 1);
    peer.Join();
    EXPECT_EQ(wire, Header(kMsgEndRequest, code, 16, 9));
  }
}

TEST_F(FramingTest, TraceLinesOnlyWithTheTraceOption) {
  const std::string reply = Message(kMsgIdentifyReply, 0, 2, std::string(256, 'r'));
  LoopbackPeer peer([&](platform::Socket& s) {
    char header[16 + 256];
    // The peer takes in the whole 272-byte request before it answers.
    testing::ReceiveExactly(s, header, sizeof header);
    testing::SendAll(s, reply.data(), reply.size());
    testing::ReceiveUntilClosed(s, 5000);
  });
  Connect(peer);
  ctx_.run_flags |= kFlagTrace;
  // Set by hand to 110, the number of the request. The waiting line checked below names message
  // 111 before any reply has been read.
  ctx_.session.message.last_sent = kMsgIdentifyRequest;
  PrepareSend(kMsgIdentifyRequest, 61, 4, std::string(256, 's'));
  ASSERT_TRUE(Send());
  ASSERT_TRUE(Receive());
  const std::string trace = TraceText();
  // The searches stop before the accented letter of "código" and start again after it, so they do
  // not depend on how it is encoded. In "61/4" the two codes follow each other, and 272 counts the
  // header with the 256 bytes of payload.
  EXPECT_NE(trace.find("Enviando mensagem 110 c"), std::string::npos) << trace;
  EXPECT_NE(trace.find("digo 61/4, com 272 bytes."), std::string::npos) << trace;
  EXPECT_NE(trace.find("Enviada mensagem 110 c"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Aguardando recebimento de mensagem 111."), std::string::npos) << trace;
  EXPECT_NE(trace.find("Recebida mensagem 111 c"), std::string::npos) << trace;
  EXPECT_NE(trace.find("digo 0/2, com 272 bytes."), std::string::npos) << trace;
  EXPECT_EQ(trace.find('\n'), std::string::npos);  // transient lines have no line end
  ASSERT_EQ(sock_.Close(), 1);
}

}  // namespace
}  // namespace vxfer
