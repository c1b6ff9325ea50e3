// How the server reads whole messages off a connection, one at a time (ReadFrame) or through the
// session's reader, which takes what has arrived in as few receives as it can: whatever pieces
// a message arrives in, and however many arrive at once, each is read whole and in order, and
// ReadFrame reads no further than its message's end; the wait for a message ends at its own
// deadline, not at one left on the connection by an earlier, longer wait; a connection that ends
// inside a message is a closed one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "protocol/wire.h"
#include "support/loopback_peer.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

using server::ReadStatus;
using testing::LoopbackPeer;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Both ways the server reads messages, each over one connection.
using ReadOne = std::function<ReadStatus(int max_payload, int timeout_ms, server::Frame* frame)>;
struct Reader {
  const char* name;
  std::function<ReadOne(platform::Socket&)> over;
};
const Reader kReaders[] = {
    {"ReadFrame",
     [](platform::Socket& s) -> ReadOne {
       return [&s](int max_payload, int timeout_ms, server::Frame* frame) {
         return server::ReadFrame(s, max_payload, timeout_ms, frame);
       };
     }},
    {"FrameReader",
     [](platform::Socket& s) -> ReadOne {
       auto reader = std::make_shared<server::FrameReader>(s);
       return [reader](int max_payload, int timeout_ms, server::Frame* frame) {
         return reader->Read(max_payload, timeout_ms, frame);
       };
     }},
};

std::string PayloadOf(const server::Frame& frame) {
  return std::string(frame.payload.begin(), frame.payload.end());
}

// Sends `bytes` in the pieces that `cuts` mark (offsets), pausing between them.
void SendInPieces(platform::Socket& s, const std::string& bytes,
                  const std::vector<std::size_t>& cuts, int pause_ms) {
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    testing::SendAll(s, bytes.data() + from, cut - from);
    from = cut;
    Pause(pause_ms);
  }
  testing::SendAll(s, bytes.data() + from, bytes.size() - from);
}

TEST(ServerReadFrame, AMessageInPiecesIsReadWholeAndNoFurther) {
  const std::string block(3000, 'b');
  const std::string first = server::EncodeFrame(kMsgDataBlock, 7, 9, block);
  const std::string second = server::EncodeFrame(kMsgEndRequest, 0, 0, "");
  const struct {
    const char* name;
    std::vector<std::size_t> cuts;  // where the first message is cut, then a pause
  } cases[] = {
      {"at once", {}},
      {"header split", {5}},
      {"payload split", {16, 1000}},
      {"every piece apart", {3, 16, 17, 2999}},
  };
  for (const Reader& reader : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << reader.name << ", " << c.name);
      LoopbackPeer peer([&](platform::Socket& s) {
        SendInPieces(s, first, c.cuts, 30);
        testing::SendAll(s, second.data(), second.size());
        testing::ReceiveUntilClosed(s, 5000);
      });
      platform::Socket s = testing::ConnectLoopback(peer.port());
      const ReadOne read = reader.over(s);
      server::Frame frame;
      ASSERT_EQ(read(4096, 5000, &frame), ReadStatus::kOk);
      EXPECT_EQ(frame.number, kMsgDataBlock);
      EXPECT_EQ(frame.code, 7);
      EXPECT_EQ(frame.code2, 9);
      EXPECT_EQ(PayloadOf(frame), block);
      // The next message is the peer's second one, untouched by the first read.
      ASSERT_EQ(read(4096, 5000, &frame), ReadStatus::kOk);
      EXPECT_EQ(frame.number, kMsgEndRequest);
      EXPECT_TRUE(frame.payload.empty());
      s.Close();
    }
  }
}

// Several messages arrive before the server reads the first (a request sent ahead of the answer):
// each is read whole, in order, whatever the receives took of the next one.
TEST(ServerReadFrame, MessagesThatArriveTogetherAreEachReadWholeInOrder) {
  const std::size_t ahead = server::FrameReader::kAheadPayload;
  const struct {
    const char* name;
    std::vector<std::string> payloads;
  } cases[] = {
      {"small ones", {"a", "", std::string(100, 'c'), "d"}},
      {"a block, then a request", {std::string(8192, 'b'), ""}},
      {"the second's header across the first receive's end",
       {std::string(ahead - 8, 'x'), std::string(50, 'y')}},
      {"larger than one receive takes", {std::string(3 * ahead + 5, 'L'), "z"}},
  };
  for (const Reader& reader : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << reader.name << ", " << c.name);
      std::string bytes;
      for (std::size_t i = 0; i < c.payloads.size(); ++i) {
        bytes += server::EncodeFrame(kMsgDataBlock, static_cast<std::int32_t>(i), 0, c.payloads[i]);
      }
      LoopbackPeer peer([&](platform::Socket& s) {
        testing::SendAll(s, bytes.data(), bytes.size());
        testing::ReceiveUntilClosed(s, 5000);
      });
      platform::Socket s = testing::ConnectLoopback(peer.port());
      Pause(50);  // everything has arrived
      const ReadOne read = reader.over(s);
      for (std::size_t i = 0; i < c.payloads.size(); ++i) {
        server::Frame frame;
        ASSERT_EQ(read(1 << 20, 5000, &frame), ReadStatus::kOk) << "message " << i;
        EXPECT_EQ(frame.code, static_cast<std::int32_t>(i));
        EXPECT_TRUE(PayloadOf(frame) == c.payloads[i]) << "message " << i;
      }
      // Nothing more came: the next read waits and times out.
      server::Frame frame;
      EXPECT_EQ(read(1 << 20, 100, &frame), ReadStatus::kTimeout);
      s.Close();
    }
  }
}

TEST(ServerReadFrame, EachMessageWaitsOnlyUntilItsOwnDeadline) {
  const std::string header_only = server::EncodeHeader(kMsgDataBlock, 0, 16 + 100, 0);
  const std::string message = server::EncodeFrame(kMsgDataBlock, 0, 0, "x");
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    LoopbackPeer peer([&](platform::Socket& s) {
      testing::SendAll(s, message.data(), message.size());  // read under a long wait
      Pause(100);
      testing::SendAll(s, header_only.data(), header_only.size());  // its payload never comes
      testing::ReceiveUntilClosed(s, 10000);
    });
    platform::Socket s = testing::ConnectLoopback(peer.port());
    const ReadOne read = reader.over(s);
    server::Frame frame;
    ASSERT_EQ(read(4096, 5000, &frame), ReadStatus::kOk);
    // Nothing more for a while: a short deadline ends the wait, not the 5 s one before it.
    auto start = platform::MonotonicMillis();
    EXPECT_EQ(read(4096, 50, &frame), ReadStatus::kTimeout);
    EXPECT_LT(platform::MonotonicMillis() - start, 2000);
    // A header whose payload never arrives: the deadline covers the whole message.
    start = platform::MonotonicMillis();
    EXPECT_EQ(read(4096, 400, &frame), ReadStatus::kTimeout);
    const auto waited = platform::MonotonicMillis() - start;
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 3000);
    s.Close();
  }
}

TEST(ServerReadFrame, AConnectionThatEndsInsideAMessageIsClosed) {
  const std::string message = server::EncodeFrame(kMsgDataBlock, 0, 0, std::string(500, 'p'));
  const struct {
    const char* name;
    std::size_t sent;  // bytes of the message sent before the peer closes
    int deadline_ms;
  } cases[] = {
      {"before any byte", 0, 5000},
      {"inside the header", 9, 5000},
      {"inside the payload", 200, 5000},
      {"inside the payload, no deadline", 200, -1},
  };
  for (const Reader& reader : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << reader.name << ", " << c.name);
      LoopbackPeer peer([&](platform::Socket& s) {
        testing::SendAll(s, message.data(), c.sent);
        Pause(30);
      });
      platform::Socket s = testing::ConnectLoopback(peer.port());
      const ReadOne read = reader.over(s);
      server::Frame frame;
      const auto start = platform::MonotonicMillis();
      EXPECT_EQ(read(4096, c.deadline_ms, &frame), ReadStatus::kClosed);
      EXPECT_LT(platform::MonotonicMillis() - start, 3000);
      peer.Join();
      s.Close();
    }
  }
}

}  // namespace
}  // namespace vxfer
