// The session driver with a block sink and a block source of the test's own: what a reception
// hands the sink and how the session ends on what the sink says, and how a send ends on what its
// source says, with no file of the run involved.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "net/block_sink.h"
#include "net/block_source.h"
#include "net/session.h"
#include "protocol/wire.h"
#include "run/run_context.h"
#include "support/free_port.h"
#include "support/in_process_run.h"
#include "support/loopback_peer.h"
#include "support/reference_server.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::LoopbackPeer;

const ServerTransformKey& DemoKey() { return testing::DemoServerKey(); }

// Says what the case asks, and keeps what it was given.
class ScriptedSink final : public BlockSink {
 public:
  int begin_error = 0;
  int store_error = 0;    // returned by Store for the block numbered fail_at (from 1)
  int pending_error = 0;  // reported before the block numbered fail_at
  int fail_at = 0;
  VolumeEnd end{};

  int begun = 0;
  int finished = 0;
  std::int32_t announced_size = -1;
  std::string stored;
  std::vector<bool> last_flags;

  int BeginVolume(const AnnouncedVolume& volume) override {
    ++begun;
    announced_size = volume.data_size;
    return begin_error;
  }
  int PendingFailure() override {
    return static_cast<int>(last_flags.size()) + 1 == fail_at ? pending_error : 0;
  }
  int Store(std::vector<char>& buffer, std::size_t size, bool last) override {
    stored.append(buffer.data() + fmt::kHeaderSize, size);
    last_flags.push_back(last);
    return static_cast<int>(last_flags.size()) == fail_at ? store_error : 0;
  }
  VolumeEnd FinishVolume() override {
    ++finished;
    return end;
  }
};

// What the peer saw of the client after the identification: the BlockRequests it answered and
// the EndRequest, if one came.
struct PeerView {
  int block_requests = 0;
  bool got_end = false;
  server::Frame end;
};

// A peer that announces `blocks` blocks of 100 bytes ('a', 'b', ...) and answers each
// BlockRequest with the next; an EndRequest with code 0 gets the EndReply.
PeerView Serve(platform::Socket& s, int blocks) {
  PeerView view;
  server::Frame frame;
  if (server::ReadFrame(s, 2048, 5000, &frame) != server::ReadStatus::kOk) return view;
  fmt::Record header{};
  fmt::Record request{};
  if (DemoKey().OpenBlock(frame.payload.data(), header.data()) != 0 ||
      DemoKey().OpenBlock(frame.payload.data() + 128, request.data()) != 0) {
    return view;
  }
  PutField(fmt::At(request, fmt::kReqBlockSize), "00001024");
  const std::string size = std::to_string(100 * blocks);
  PutField(fmt::At(request, fmt::kReqVolumeDataSize), std::string(8 - size.size(), '0') + size);
  std::string payload(256, '\0');
  (void)DemoKey().MakeReplyBlock(header.data(), payload.data());
  (void)DemoKey().MakeReplyBlock(request.data(), payload.data() + 128);
  server::SendBytes(s, server::EncodeFrame(kMsgIdentifyReply, 0, 0, payload));
  int sent = 0;
  while (server::ReadFrame(s, 2048, 5000, &frame) == server::ReadStatus::kOk) {
    if (frame.number == kMsgEndRequest) {
      view.got_end = true;
      view.end = frame;
      if (frame.code == 0) server::SendBytes(s, server::EncodeFrame(kMsgEndReply, 0, 0, ""));
      break;
    }
    if (frame.number != kMsgBlockRequest || sent == blocks) break;
    ++view.block_requests;
    server::SendBytes(s, server::EncodeFrame(kMsgBlockReply, 0, 0,
                                             std::string(100, static_cast<char>('a' + sent))));
    ++sent;
  }
  return view;
}

SessionRequest RequestFor(const RunContext& ctx, int transaction) {
  SessionRequest r;
  r.host = ctx.settings.host;
  r.port = ctx.settings.port;
  r.block_size = ctx.settings.block_size;
  r.transaction = transaction;
  r.records = ctx.records;
  return r;
}

SessionLinks LinksOf(RunContext& ctx, BlockSource* source, BlockSink* sink) {
  return SessionLinks{ctx.session, ctx.crypto, ctx.transform.handle, ctx.output, nullptr,
                      source,      sink};
}

TEST(SessionSinkTest, TheSinkDecidesHowTheVolumeEnds) {
  struct Case {
    const char* name;
    ScriptedSink sink;
    int result;
    int code;  // of the session, and of the EndRequest when one went out
    int code2;
    bool end_sent;
    std::string stored;  // what the sink was given
  };
  auto sink = [](int begin, int store, int pending, int at, VolumeEnd end) {
    ScriptedSink s;
    s.begin_error = begin;
    s.store_error = store;
    s.pending_error = pending;
    s.fail_at = at;
    s.end = end;
    return s;
  };
  const std::string all = std::string(100, 'a') + std::string(100, 'b') + std::string(100, 'c');
  const Case cases[] = {
      {"complete", sink(0, 0, 0, 0, {}), kSessionAccepted, 0, 0, true, all},
      {"volume file refused", sink(EACCES, 0, 0, 0, {}), kSessionFailed, kCodeVolumeFile, EACCES,
       false, ""},
      {"a block not written", sink(0, ENOSPC, 0, 2, {}), kSessionFailed, kCodeBlockIo, ENOSPC, true,
       all.substr(0, 200)},
      {"an earlier block not written", sink(0, 0, EIO, 3, {}), kSessionFailed, kCodeBlockIo, EIO,
       true, all.substr(0, 200)},
      {"the volume does not check", sink(0, 0, 0, 0, {kCodeDigestMismatch, 0}), kSessionFailed,
       kCodeDigestMismatch, 0, true, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerView view;
    LoopbackPeer peer([&](platform::Socket& s) { view = Serve(s, 3); });
    testing::InProcessRun run;
    RunContext& ctx = run.ctx();
    testing::PrepareClientContext(ctx, peer.port(), kTxnReceive, 'R');
    ScriptedSink scripted = c.sink;
    const SessionOutcome outcome =
        DriveSession(RequestFor(ctx, kTxnReceive), LinksOf(ctx, nullptr, &scripted));
    peer.Join();
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.code2, c.code2);
    EXPECT_EQ(scripted.begun, 1);
    EXPECT_EQ(scripted.announced_size, 300);
    EXPECT_EQ(scripted.stored, c.stored);
    // Only the block that completes the volume is the last.
    for (std::size_t i = 0; i < scripted.last_flags.size(); ++i) {
      EXPECT_EQ(scripted.last_flags[i], i == 2) << i;
    }
    EXPECT_EQ(scripted.finished, c.stored == all ? 1 : 0);
    EXPECT_EQ(view.got_end, c.end_sent);
    if (c.end_sent) {
      EXPECT_EQ(view.end.code, c.code);
      EXPECT_EQ(view.end.code2, c.code2);
    }
  }
}

// A source that cannot open its volume.
class RefusingSource final : public BlockSource {
 public:
  explicit RefusingSource(int error) : error_(error) {}
  int Open(fmt::Record&, char*, std::int64_t*) override { return error_; }
  std::int64_t Next(std::vector<char>&, std::int64_t, std::size_t, int* error) override {
    ++reads;
    *error = EIO;
    return -1;
  }
  void Close() override { ++closes; }
  int reads = 0;
  int closes = 0;

 private:
  int error_;
};

TEST(SessionSinkTest, ASourceThatCannotOpenStopsTheSendBeforeConnecting) {
  testing::InProcessRun run;
  RunContext& ctx = run.ctx();
  // Nothing listens there: a connection attempt would end the session with another result.
  testing::PrepareClientContext(ctx, testing::FreeLoopbackPort(), kTxnSend, 'E');
  RefusingSource source(ENOENT);
  const SessionOutcome outcome =
      DriveSession(RequestFor(ctx, kTxnSend), LinksOf(ctx, &source, nullptr));
  EXPECT_EQ(outcome.result, kSessionNotStarted);
  EXPECT_EQ(outcome.code, kCodeVolumeFile);
  EXPECT_EQ(outcome.code2, ENOENT);
  EXPECT_EQ(source.reads, 0);
  EXPECT_GE(source.closes, 1);  // released on the way out
}

}  // namespace
}  // namespace vxfer
