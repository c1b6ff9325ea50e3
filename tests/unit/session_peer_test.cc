// RunSession against scripted peers that hold the server's key: what the IdentifyRequest
// carries, and how the reply of a reception is taken (block size, volume counters, volume file)
// before the received blocks are handed on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "protocol/wire.h"
#include "routines/session_call.h"
#include "run/run_context.h"
#include "support/in_process_run.h"
#include "support/loopback_peer.h"
#include "support/open_files.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::LoopbackPeer;

// Plays the server's side by hand, so that a test decides exactly what the client is told.
// ReadIdentification opens the client's two records, the test's script may edit them, and Reply111
// turns them into the reply, so the client gets back its own fields except those the script
// changed. RunReception chains these steps for a reception and keeps the message the client sends
// next. The scripts run beside RunSession in a LoopbackPeer and write to the test's variables, so
// Join comes before those are read.
const ServerTransformKey& DemoKey() { return testing::DemoServerKey(); }

// One identification: the message as it arrived and its two records once opened. Scripts edit the
// records in place and reply with them.
struct Opened {
  server::Frame frame;
  fmt::Record header{};
  fmt::Record request{};
};

// False when no whole message comes within 5 seconds, the payload is under 256 bytes or a block
// does not open; the scripts then stop without answering.
bool ReadIdentification(platform::Socket& s, Opened* opened) {
  if (server::ReadFrame(s, 2048, 5000, &opened->frame) != server::ReadStatus::kOk) return false;
  if (opened->frame.payload.size() < 256) return false;
  // The payload is two blocks of 128 bytes: the volume header at 0, the request at 128.
  return DemoKey().OpenBlock(opened->frame.payload.data(), opened->header.data()) == 0 &&
         DemoKey().OpenBlock(opened->frame.payload.data() + 128, opened->request.data()) == 0;
}

// Lays out the reply like the request, header block first and request block at 128. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Reply111(const fmt::Record& header, const fmt::Record& request, int code2) {
  std::string payload(256, '\0');
  EXPECT_EQ(DemoKey().MakeReplyBlock(header.data(), payload.data()), 0);
  EXPECT_EQ(DemoKey().MakeReplyBlock(request.data(), payload.data() + 128), 0);
  return server::EncodeFrame(kMsgIdentifyReply, 0, code2, payload);
}

class SessionPeerTest : public ::testing::Test {
 protected:
  std::string Output() { return run_.Console(); }

  testing::InProcessRun run_;
  // Bound to run_ when the fixture is built, so run_ must stay declared before it.
  RunContext& ctx_ = run_.ctx();
  testing::TempDir dir_;
};

TEST_F(SessionPeerTest, IdentifyRequestCarriesTheTransactionAndItsCode2) {
  struct Case {
    int transaction;
    char letter;
    char request26;
    int expected_code2;  // the previous session left 9
  };
  // Logon and configuration download send 4. For the others position 26 of the request decides: a
  // space or '1' lets the earlier 9 through, while 'A', 'X' and 'Z' make it 0.
  const Case cases[] = {
      {kTxnLogon, 'L', ' ', 4},          {kTxnDownloadConfig, 'D', ' ', 4},
      {kTxnVerify, 'V', ' ', 9},         {kTxnVerify, 'V', 'A', 0},
      {kTxnReceive, 'R', 'X', 0},        {kTxnTestConnectivity, 'T', '1', 9},
      {kTxnPasswordChange, '@', ' ', 9}, {kTxnTestTransaction, 'T', 'Z', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.transaction) + c.letter + c.request26);
    server::Frame seen;
    std::string after;
    LoopbackPeer peer([&](platform::Socket& s) {
      Opened opened;
      if (!ReadIdentification(s, &opened)) return;
      seen = opened.frame;
      // Answers at once with an EndReply in place of an identify reply; with code 0 the client
      // takes that as an accepted session.
      server::SendBytes(s, server::EncodeFrame(kMsgEndReply, 0, 0, ""));
      after = testing::ReceiveUntilClosed(s, 5000);
    });
    testing::InProcessRun run;
    RunContext& ctx = run.ctx();
    testing::PrepareClientContext(ctx, peer.port(), c.transaction, c.letter);
    ctx.records.request[26] = c.request26;
    // 9 is neither 0 nor 4, so a value carried over can be told from one the client sets.
    ctx.session.message.code2 = 9;
    EXPECT_EQ(RunSession(ctx), kSessionAccepted);
    peer.Join();
    EXPECT_EQ(seen.number, kMsgIdentifyRequest);
    EXPECT_EQ(seen.code, c.transaction);
    // The length counts the 16-byte header as well as the two 128-byte blocks.
    EXPECT_EQ(seen.length, 16 + 256);
    EXPECT_EQ(seen.code2, c.expected_code2);
    EXPECT_EQ(after, "");  // nothing follows the EndReply
  }
}

TEST_F(SessionPeerTest, IdentificationOnlySessionEndsRightAfterTheReply) {
  // Starts as a value the peer cannot produce by receiving nothing: if the script stops early,
  // "unset" remains and the check for "" fails.
  std::string after = "unset";
  int code2_seen = -1;
  LoopbackPeer peer([&](platform::Socket& s) {
    Opened opened;
    if (!ReadIdentification(s, &opened)) return;
    // Changed only in the reply, so finding it in the client's request record later proves that
    // the reply's record was taken over.
    PutField(fmt::At(opened.request, fmt::kReqProtocol), "00001234");
    server::SendBytes(s, Reply111(opened.header, opened.request, 2));
    after = testing::ReceiveUntilClosed(s, 5000);
    code2_seen = 2;
  });
  testing::PrepareClientContext(ctx_, peer.port(), kTxnVerify, 'V');
  EXPECT_EQ(RunSession(ctx_), kSessionAccepted);
  peer.Join();
  EXPECT_EQ(after, "");  // no EndRequest
  EXPECT_EQ(ctx_.session.message.code, 0);
  EXPECT_EQ(ctx_.session.message.code2, code2_seen);  // the reply's bits stay for the routine
  EXPECT_EQ(fmt::View(ctx_.records.request, fmt::kReqProtocol), "00001234");
}

// A reception whose reply the peer shapes with `edit`; the peer records the next message.
struct ReceptionRun {
  int result = -1;
  server::Frame next;  // the message after the reply, if any
  // Stays false when the client ends the connection without another message, which is how the
  // refusal tests see that it stopped at the reply.
  bool got_next = false;
};

// The caller prepares the context first, with port 0, since the peer's port is known only here.
// `edit` works on the opened records before they are sealed again.
ReceptionRun RunReception(RunContext& ctx, const std::function<void(Opened&)>& edit,
                          int reply_code2 = 6) {
  ReceptionRun run;
  LoopbackPeer peer([&](platform::Socket& s) {
    Opened opened;
    if (!ReadIdentification(s, &opened)) return;
    edit(opened);
    server::SendBytes(s, Reply111(opened.header, opened.request, reply_code2));
    if (server::ReadFrame(s, 2048, 5000, &run.next) != server::ReadStatus::kOk) return;
    run.got_next = true;
    // One block, then whatever the client answers.
    server::SendBytes(s, server::EncodeFrame(kMsgBlockReply, 0, 0, std::string(100, 'k')));
    // Keeps this end open until the client finishes, so that the client decides how the session
    // ends.
    testing::ReceiveUntilClosed(s, 5000);
  });
  ctx.transfer.transaction_number = kTxnReceive;
  ctx.settings.port = peer.port();
  run.result = RunSession(ctx);
  // The script writes into `run`, so it must have finished before `run` is returned.
  peer.Join();
  return run;
}

// Takes text rather than numbers so that a case can send something that is not digits, such as
// "0000001X".
void PutSizes(Opened& o, const std::string& block, const std::string& data) {
  PutField(fmt::At(o.request, fmt::kReqBlockSize), block);
  PutField(fmt::At(o.request, fmt::kReqVolumeDataSize), data);
}

TEST_F(SessionPeerTest, ReceptionTakesALargerServerBlockByGrowingTheBuffer) {
  testing::PrepareClientContext(ctx_, 0, kTxnReceive, 'R');
  ctx_.paths.volume_file = dir_.File("recebido.0000.tmc");
  // Offset of the four volume digits in the path. The client writes the number there, so
  // "recebido.0000.tmc" becomes "recebido.0001.tmc".
  ctx_.paths.volume_digits = dir_.File("recebido.").size();
  const ReceptionRun run =
      RunReception(ctx_, [](Opened& o) { PutSizes(o, "00065536", "00000100"); });
  // The first BlockRequest goes out with the reply's code and code2, without payload.
  ASSERT_TRUE(run.got_next);
  EXPECT_EQ(run.next.number, kMsgBlockRequest);
  EXPECT_EQ(run.next.length, 16);
  EXPECT_EQ(run.next.code, 0);
  EXPECT_EQ(run.next.code2, 6);
  EXPECT_EQ(ctx_.settings.block_size, 65536);
  // A block needs room for its 16-byte message header too: 65536 + 16 = 65552. The buffer itself
  // may be larger than this capacity.
  EXPECT_EQ(ctx_.session.capacity, 65536 + 16);
  EXPECT_GE(ctx_.session.buffer.size(), static_cast<std::size_t>(65536 + 16));
  EXPECT_EQ(ctx_.session.volume_data_size, 100);
  EXPECT_TRUE(testing::FileExists(dir_.File("recebido.0001.tmc")));
  // Released when the session ended.
  EXPECT_FALSE(testing::ProcessHoldsOpen(dir_.File("recebido.0001.tmc")));
  EXPECT_NE(Output().find("Iniciando a recep"), std::string::npos);
  // The received block goes to the receiving path, which decides how the session ends.
  EXPECT_EQ(run.result, kSessionFailed);
}

TEST_F(SessionPeerTest, ReceptionRefusesReplyFieldsItCannotUse) {
  struct Case {
    const char* name;
    std::function<void(Opened&)> edit;
    int compression;
    int code;
  };
  // Unusable sizes give 126 and unusable volume counters 125. The counter cases run with
  // compression 0, as the client takes the counters from an uncompressed reply. Volume 2 of 3 is
  // consistent in itself and is refused only because another volume was asked for; 3 of 2 and 0 of
  // 0 could never be right.
  const Case cases[] = {
      {"block above 1 MiB", [](Opened& o) { PutSizes(o, "02000000", "00000100"); }, 1, 126},
      {"block of zero", [](Opened& o) { PutSizes(o, "00000000", "00000100"); }, 1, 126},
      {"block not digits", [](Opened& o) { PutSizes(o, "ABCDEFGH", "00000100"); }, 1, 126},
      {"size not digits", [](Opened& o) { PutSizes(o, "00008192", "0000001X"); }, 1, 126},
      {"volume beyond count",
       [](Opened& o) {
         PutSizes(o, "00008192", "00000100");
         PutField(fmt::At(o.header, fmt::kHdrVolumeNumber), "0003");
         PutField(fmt::At(o.header, fmt::kHdrVolumeCount), "0002");
       },
       0, 125},
      {"another volume than the one asked for",
       [](Opened& o) {
         PutSizes(o, "00008192", "00000100");
         PutField(fmt::At(o.header, fmt::kHdrVolumeNumber), "0002");
         PutField(fmt::At(o.header, fmt::kHdrVolumeCount), "0003");
       },
       0, 125},
      {"count of zero",
       [](Opened& o) {
         PutSizes(o, "00008192", "00000100");
         PutField(fmt::At(o.header, fmt::kHdrVolumeNumber), "0000");
         PutField(fmt::At(o.header, fmt::kHdrVolumeCount), "0000");
       },
       0, 125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::InProcessRun client;
    RunContext& ctx = client.ctx();
    testing::PrepareClientContext(ctx, 0, kTxnReceive, 'R');
    ctx.settings.compression = c.compression;
    const std::string file = dir_.File(std::string("r") + std::to_string(c.code) + ".0001.tmc");
    ctx.paths.volume_file = file;
    // "0001.tmc" has eight characters, so the digits start that far from the end.
    ctx.paths.volume_digits = file.size() - 8;
    // Kept to show that a refused block size does not make the buffer grow first.
    const std::size_t buffer_before = ctx.session.buffer.size();
    const ReceptionRun run = RunReception(ctx, c.edit);
    EXPECT_EQ(run.result, kSessionFailed);
    EXPECT_EQ(ctx.session.message.code, c.code);
    EXPECT_EQ(ctx.session.message.code2, 0);
    EXPECT_FALSE(run.got_next);  // nothing more was sent
    // The reply is checked before the volume file is created, so a refusal leaves no empty file
    // behind.
    EXPECT_FALSE(testing::FileExists(file));
    EXPECT_EQ(ctx.session.buffer.size(), buffer_before);
  }
}

TEST_F(SessionPeerTest, ReceptionTakesTheVolumeCountersFromAnUncompressedReply) {
  testing::PrepareClientContext(ctx_, 0, kTxnReceive, 'R');
  ctx_.settings.compression = 0;
  // The volume asked for; the reply tells how many there are.
  ctx_.transfer.current_volume = 2;
  ctx_.paths.volume_file = dir_.File("plano.0000.tmc");
  ctx_.paths.volume_digits = dir_.File("plano.").size();
  const ReceptionRun run = RunReception(ctx_, [](Opened& o) {
    PutSizes(o, "00004096", "00000100");
    // The reply has to repeat the volume asked for, 2; the count of 3 is news to the client and
    // ends up in volume_count.
    PutField(fmt::At(o.header, fmt::kHdrVolumeNumber), "0002");
    PutField(fmt::At(o.header, fmt::kHdrVolumeCount), "0003");
  });
  ASSERT_TRUE(run.got_next);
  EXPECT_EQ(ctx_.transfer.current_volume, 2);
  EXPECT_EQ(ctx_.transfer.volume_count, 3);
  EXPECT_NE(Output().find("volume 2/3 do Arquivo."), std::string::npos);
  // The request went out marked uncompressed.
  EXPECT_EQ(ctx_.records.request[0], '1');
}

TEST_F(SessionPeerTest, ReceptionThatCannotCreateItsVolumeFileFailsWith77) {
  testing::PrepareClientContext(ctx_, 0, kTxnReceive, 'R');
  // The folder does not exist, so creating the file fails with ENOENT, which the client passes on
  // in code2.
  ctx_.paths.volume_file = dir_.File("no-such-folder/x.0001.tmc");
  ctx_.paths.volume_digits = ctx_.paths.volume_file.size() - 8;
  const ReceptionRun run =
      RunReception(ctx_, [](Opened& o) { PutSizes(o, "00008192", "00000100"); });
  EXPECT_EQ(run.result, kSessionFailed);
  EXPECT_EQ(ctx_.session.message.code, kCodeVolumeFile);
  EXPECT_EQ(ctx_.session.message.code2, ENOENT);
  // The file is created before the first block is requested, so the failure stops the session with
  // nothing more sent.
  EXPECT_FALSE(run.got_next);
}

TEST_F(SessionPeerTest, ReplyTooShortForTwoRecordsIsRefused) {
  LoopbackPeer peer([&](platform::Socket& s) {
    Opened opened;
    if (!ReadIdentification(s, &opened)) return;
    // 100 bytes cannot hold even one 128-byte block; the client reports this with the same code as
    // a block that does not open.
    server::SendBytes(s, server::EncodeFrame(kMsgIdentifyReply, 0, 0, std::string(100, 'r')));
    testing::ReceiveUntilClosed(s, 5000);
  });
  testing::PrepareClientContext(ctx_, peer.port(), kTxnTestConnectivity, 'T');
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  EXPECT_EQ(ctx_.session.message.code, kCodeSealFailed);
}

TEST_F(SessionPeerTest, ReplyNotMadeWithTheServersKeyIsRefused) {
  LoopbackPeer peer([&](platform::Socket& s) {
    Opened opened;
    if (!ReadIdentification(s, &opened)) return;
    // 256 bytes that do not come from the private key: above the modulus as a number.
    server::SendBytes(s, server::EncodeFrame(kMsgIdentifyReply, 0, 0, std::string(256, '\xFF')));
    testing::ReceiveUntilClosed(s, 5000);
  });
  testing::PrepareClientContext(ctx_, peer.port(), kTxnTestConnectivity, 'T');
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  EXPECT_EQ(ctx_.session.message.code, kCodeSealFailed);
  // code2 tells why the block did not open: as a number it is too large for the key.
  EXPECT_EQ(ctx_.session.message.code2, kTransformInputTooLarge);
}

}  // namespace
}  // namespace vxfer
