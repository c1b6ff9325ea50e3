// RunSession against the reference server: identification, the server's answers and faults,
// the echo check, the failures before and after connecting, and whole sends of volumes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "net/session_steps.h"
#include "protocol/wire.h"
#include "routines/session_call.h"
#include "run/run_context.h"
#include "support/free_port.h"
#include "support/in_process_run.h"
#include "support/loopback_peer.h"
#include "support/open_files.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ReferenceServer;

// A text that does not parse is recorded as a test failure but does not stop the test, since the
// ASSERT forms cannot be used in a function that returns a value. The caller then goes on with
// whatever the fault holds.
server::Fault Parsed(const std::string& text) {
  server::Fault f;
  std::string error;
  EXPECT_TRUE(server::ParseFault(text, &f, &error)) << error;
  return f;
}

// One client context and at most one server for each test. StartServer has to come before Prepare
// and PrepareSend, which ask the server for its port; a test that must find no server, or a peer
// of its own, calls testing::PrepareClientContext directly. RunSession leaves its results in the
// same context, so a test reads them there after the call.
class SessionTest : public ::testing::Test {
 protected:
  void StartServer(ReferenceServer::Options options = {}) {
    server_ = std::make_unique<ReferenceServer>(options);
    server_->AddOperator(testing::kTestOperator, testing::kTestPassword);
  }
  // Dereferences server_, which is null until StartServer has run. It may be called again in one
  // test, as the case loops do, to set the same context up for another session.
  void Prepare(int transaction, char letter) {
    testing::PrepareClientContext(ctx_, server_->port(), transaction, letter);
  }
  std::string Output() { return run_.Console(); }
  // A send of one volume of data, volume `volume` of `count`, without compression unless asked
  // (the block counts then follow the data's own size).
  void PrepareSend(int transaction, const std::string& data, int volume = 1, int count = 1,
                   bool compressed = false) {
    // Prepare comes first because it sets up the whole context; the values below are this send's
    // own and are laid over it. They are in place before WriteVolumeFile, which is handed the
    // context.
    Prepare(transaction, 'E');
    ctx_.settings.compression = compressed ? 1 : 0;
    ctx_.transfer.current_volume = volume;
    ctx_.transfer.volume_count = count;
    // The third argument is the length of the path up to and including "input.txt.", which is the
    // index of the first digit of 0001 in the full path.
    testing::WriteVolumeFile(ctx_, dir_.File("input.txt.0001.tmc"), dir_.File("input.txt.").size(),
                             data);
  }
  // A reference into the context, not a copy: after another RunSession it shows that session's
  // message.
  const MessageRecord& Message() const { return ctx_.session.message; }

  // The order of these members matters. ctx_ is bound to what run_ owns, so run_ has to be built
  // first; server_ is destroyed first, while the folder and the run still exist.
  testing::InProcessRun run_;
  RunContext& ctx_ = run_.ctx();
  testing::TempDir dir_;
  std::unique_ptr<ReferenceServer> server_;
};

TEST_F(SessionTest, IdentificationOnlyIsAcceptedWithoutEndRequest) {
  StartServer();
  Prepare(kTxnTestConnectivity, 'T');
  EXPECT_EQ(RunSession(ctx_), kSessionAccepted);
  EXPECT_EQ(Message().code, 0);
  // With no EndRequest, the last message the client keeps is the IdentifyReply itself.
  EXPECT_EQ(Message().number, kMsgIdentifyReply);
  // The server saw one message only: the identification.
  EXPECT_NE(server_->WaitForLogLine("transaction=72 result=0 code2=0 messages=1"), "");
  EXPECT_NE(Output().find("Conectando-se ao Servidor 127.0.0.1 na porta"), std::string::npos);
  EXPECT_EQ(ctx_.settings.host, "127.0.0.1");  // a dotted host gets no suffix
}

TEST_F(SessionTest, HostGivenByNameGetsThePeersAddress) {
  StartServer();
  Prepare(kTxnTestConnectivity, 'T');
  // RunSession writes its text back into this setting, so after the session the host is no longer
  // the plain name that was given.
  ctx_.settings.host = "localhost";
  EXPECT_EQ(RunSession(ctx_), kSessionAccepted);
  EXPECT_EQ(ctx_.settings.host, "localhost, IP=127.0.0.1");
}

TEST(HostText, NameGetsThePeerAddressWithinTheHostField) {
  struct Case {
    std::string host;
    const char* ip;
    std::string expected;
  };
  // The field holds 63 characters. A name of 58 plus the 5 of ", IP=" fills it exactly, leaving no
  // room for a digit of the address; a name of 63 leaves no room for the suffix at all.
  const std::string long_name(58, 'h');
  const std::string longest(63, 'h');
  const Case cases[] = {
      {"servidor", "10.0.0.7", "servidor, IP=10.0.0.7"},
      {"10.0.0.1", "10.0.0.1", "10.0.0.1"},
      {"0servidor", "10.0.0.7", "0servidor, IP=10.0.0.7"},  // only 1 to 9 mean an address
      {"servidor", "", "servidor, IP="},                    // the peer's address was not read
      {long_name, "192.168.100.200", long_name + ", IP="},  // the suffix is cut to fit
      {longest, "10.0.0.7", longest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string got = session_detail::HostWithPeerAddress(c.host, c.ip);
    EXPECT_EQ(got, c.expected.substr(0, 63));
    EXPECT_LE(got.size(), 63u);
  }
}

TEST_F(SessionTest, LogonOutcomes) {
  StartServer();
  // The date is long past, which is what the last case relies on. The first case logs on as the
  // operator that StartServer registered.
  server_->AddOperator("54321.VELHO", "antiga1", 3, "20000101");
  struct Case {
    const char* id;
    const char* password;
    int result;
    int code;
  };
  const Case cases[] = {
      {"12345.JOAO", "segredo1", kSessionAccepted, 0},
      {"12345.MARIA", "segredo1", kSessionFailed, 12},  // unknown operator
      {"12345.JOAO", "errada1", kSessionFailed, 13},    // wrong password
      {"54321.VELHO", "antiga1", kSessionFailed, 14},   // expired password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.password);
    // Each case has a run of its own, so that neither the credentials nor the message of one logon
    // can be mistaken for the next one's.
    testing::InProcessRun run;
    RunContext& ctx = run.ctx();
    testing::PrepareClientContext(ctx, server_->port(), kTxnLogon, 'L', c.id, c.password);
    EXPECT_EQ(RunSession(ctx), c.result);
    EXPECT_EQ(ctx.session.message.code, c.code);
  }
}

TEST_F(SessionTest, EndReplyDecidesTheResult) {
  struct Case {
    const char* fault;
    int result;
    int code;
    int code2;
  };
  // The last two numbers of each fault come back unchanged as code and code2. The code alone picks
  // the result: 0 is accepted, 71 has a result of its own, and 33 stands for a code without
  // special treatment.
  const Case cases[] = {
      {"end:1:0:0", kSessionAccepted, 0, 0},
      {"end:1:71:5", kSessionOutcome71, 71, 5},
      {"end:1:33:7", kSessionFailed, 33, 7},
  };
  StartServer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    server_->SetFaults(c.fault);
    Prepare(kTxnVerify, 'V');
    EXPECT_EQ(RunSession(ctx_), c.result);
    EXPECT_EQ(Message().number, kMsgEndReply);
    EXPECT_EQ(Message().code, c.code);
    EXPECT_EQ(Message().code2, c.code2);
  }
}

TEST_F(SessionTest, ReplyWithTheWrongNumberFailsWith123) {
  StartServer({{Parsed("number:1:121")}, 10000, ""});
  Prepare(kTxnTestConnectivity, 'T');
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  EXPECT_EQ(Message().code, kCodeWrongReply);
  // code2 tells which message came in place of the expected one; the answer to an identification
  // is numbered 111.
  EXPECT_EQ(Message().code2, 121);
}

// An event report (R -E) is answered by the EndReply alone. A peer that offers data in its place
// (an IdentifyReply, as a server that did not take the code for an event would) is refused at
// once: no volume file is made, nothing is received.
TEST_F(SessionTest, DataOfferedInAnswerToAnEventReportIsRefused) {
  // Written by the peer's thread and read here only after Join. If the peer reads no frame it
  // stays empty, which the check after the session reports.
  std::string request;
  testing::LoopbackPeer peer([&](platform::Socket& s) {
    server::Frame frame;
    if (server::ReadFrame(s, 4096, 5000, &frame) != server::ReadStatus::kOk) return;
    request.assign(frame.payload.begin(), frame.payload.end());
    // After its answer the peer keeps the connection open until the client closes it, so the
    // failure comes from the client's own refusal and not from a lost connection.
    server::SendBytes(s, testing::DemoIdentifyReply(request));
    (void)testing::ReceiveUntilClosed(s, 5000);
  });
  testing::PrepareClientContext(ctx_, peer.port(), kTxnReceive, 'R');
  PutField(fmt::At(ctx_.records.volume_header, fmt::kHdrEvent), "4B");
  ctx_.paths.volume_file = dir_.File("AXFE0001.TMC");
  // "0001.TMC" has 8 characters, so this is the index of the first volume digit. The path lies in
  // the test's folder, where a volume file made by mistake would show up in the last check.
  ctx_.paths.volume_digits = ctx_.paths.volume_file.size() - 8;
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  peer.Join();
  EXPECT_FALSE(request.empty());
  EXPECT_EQ(Message().code, kCodeWrongReply);
  EXPECT_EQ(Message().code2, kMsgIdentifyReply);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(SessionTest, EchoCheckCoversItsRangeOnly) {
  struct Case {
    int transaction;
    char letter;
    int offset;
    bool detected;
  };
  // The rows sit on the edges of the range. Without a volume, bytes 18 to 55 are compared, and 17
  // and 56 may change unnoticed. A send compares further, at least up to byte 95, but still not
  // byte 3.
  const Case cases[] = {
      {kTxnTestConnectivity, 'T', 18, true},
      {kTxnTestConnectivity, 'T', 55, true},
      {kTxnTestConnectivity, 'T', 17, false},
      {kTxnTestConnectivity, 'T', 56, false},
      {kTxnSend, 'E', 95, true},
      {kTxnSend, 'E', 60, true},
      {kTxnSend, 'E', 3, false},
  };
  StartServer();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.transaction) + " byte " + std::to_string(c.offset));
    server_->SetFaults("echo:" + std::to_string(c.offset));
    // A send needs a volume file on disk: RunSession opens it before connecting and would
    // otherwise stop there, before any echo could be compared.
    if (IsSendTransaction(c.transaction)) {
      PrepareSend(c.transaction, std::string(1000, 'e'));
    } else {
      Prepare(c.transaction, c.letter);
    }
    const int result = RunSession(ctx_);
    if (c.detected) {
      EXPECT_EQ(result, kSessionFailed);
      // The same code reports a failure to seal the request. Here the result is kSessionFailed,
      // since the server was reached, and code2 is 0 instead of the transform's own error.
      EXPECT_EQ(Message().code, kCodeSealFailed);
      EXPECT_EQ(Message().code2, 0);
    } else {
      EXPECT_EQ(result, kSessionAccepted);
      EXPECT_EQ(Message().code, 0);
    }
  }
}

TEST_F(SessionTest, RefusedConnectionFailsWith121) {
  testing::PrepareClientContext(ctx_, testing::FreeLoopbackPort(), kTxnTestConnectivity, 'T');
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  EXPECT_EQ(Message().code, kCodeConnect);
  // code2 is this fixed number and not the errno of the refused connection, unlike a volume file
  // that cannot be opened, whose errno is passed on as it is.
  EXPECT_EQ(Message().code2, 10061);
}

TEST_F(SessionTest, UnresolvableHostFailsWith121And10022) {
  testing::PrepareClientContext(ctx_, 1024, kTxnTestConnectivity, 'T');
  // Names under .invalid are reserved and do not resolve, so the port given above plays no part.
  ctx_.settings.host = "no-such-host.invalid";
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  EXPECT_EQ(Message().code, kCodeConnect);
  EXPECT_EQ(Message().code2, 10022);
}

TEST_F(SessionTest, ServerThatStopsMidMessageFailsWith126) {
  StartServer();
  // Whether the connection closes, the message is cut or its length is wrong, the client reports
  // the same pair of codes; code2 stays 0 and does not tell the cases apart.
  for (const char* fault :
       {"close:1", "cut:1:10", "cut:1:100", "length:1:8", "length:1:100000000"}) {
    SCOPED_TRACE(fault);
    server_->SetFaults(fault);
    Prepare(kTxnTestConnectivity, 'T');
    EXPECT_EQ(RunSession(ctx_), kSessionFailed);
    EXPECT_EQ(Message().code, kCodeReceiveFailed);
    EXPECT_EQ(Message().code2, 0);
  }
}

TEST_F(SessionTest, UnusableVolumeFileFailsBeforeConnecting) {
  // Nothing listens on the port: a result 3 shows that no connection was tried.
  const int port = testing::FreeLoopbackPort();
  struct Case {
    std::size_t size;  // bytes of the file; npos: no file at all
    int code2;
  };
  // The rows fit a head of 224 bytes taken as 96 and then 128: with 95 bytes the first part is
  // short and code2 is 96, with 96 or 223 the second is short and code2 is 128. An empty file
  // gives 1, a missing one its errno.
  const Case cases[] = {
      {std::string::npos, ENOENT}, {0, 1}, {95, 96}, {96, 128}, {223, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    testing::InProcessRun run;
    RunContext& ctx = run.ctx();
    testing::PrepareClientContext(ctx, port, kTxnSend, 'E');
    const std::string path = dir_.File("short.0001.tmc");
    ::unlink(path.c_str());
    if (c.size != std::string::npos) testing::WriteFile(path, std::string(c.size, 'x'));
    // The context names volume 0000 while the file on disk is 0001. Unless RunSession put the
    // volume number in the path before opening it, the short files would not be found and their
    // rows would give ENOENT.
    ctx.paths.volume_file = dir_.File("short.0000.tmc");
    ctx.paths.volume_digits = dir_.File("short.").size();
    EXPECT_EQ(RunSession(ctx), kSessionNotStarted);
    EXPECT_EQ(ctx.session.message.code, kCodeVolumeFile);
    EXPECT_EQ(ctx.session.message.code2, c.code2);
    EXPECT_EQ(ctx.paths.volume_file, path);  // the volume digits were written first
    // The failure paths after a successful open have to close the file too.
    EXPECT_FALSE(testing::ProcessHoldsOpen(path));
  }
}

TEST_F(SessionTest, SealingFailureStopsBeforeConnecting) {
  testing::PrepareClientContext(ctx_, testing::FreeLoopbackPort(), kTxnTestConnectivity, 'T');
  ctx_.records.request[0] = '\xFF';  // above the modulus: the transform refuses it
  EXPECT_EQ(RunSession(ctx_), kSessionNotStarted);
  EXPECT_EQ(Message().code, kCodeSealFailed);
  // code2 is the transform's own error. With nothing listening on the port, a session that had
  // gone on to connect would have ended with kSessionFailed and kCodeConnect.
  EXPECT_EQ(Message().code2, kTransformInputTooLarge);
}

TEST_F(SessionTest, SendOfOneVolumeIsStoredAndGivesAProtocolNumber) {
  StartServer();
  struct Case {
    std::size_t size;
    int block;
  };
  // Shorter than a block, an exact multiple of the block size, and a short last block.
  const Case cases[] = {{100, 8192}, {3 * 1024, 1024}, {5000, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + c.size);
    PrepareSend(kTxnSend, data);
    ctx_.settings.block_size = c.block;
    ASSERT_EQ(RunSession(ctx_), kSessionAccepted) << Message().code << "/" << Message().code2;
    EXPECT_EQ(Message().number, kMsgEndReply);
    EXPECT_EQ(ctx_.session.transferred, static_cast<int>(c.size));
    // The number is read from the client's request record, where the session has left it. It also
    // names the server's folder for this file, so the checks below depend on it.
    const std::string protocol(fmt::View(ctx_.records.request, fmt::kReqProtocol));
    EXPECT_EQ(protocol.find_first_not_of("0123456789"), std::string::npos) << protocol;
    const std::string stored =
        testing::ReadFile(server_->state_dir() + "/received/" + protocol + "/data");
    EXPECT_EQ(stored, data);
    EXPECT_TRUE(testing::FileExists(server_->state_dir() + "/received/" + protocol + "/complete"));
    // The block count rounded up, plus the identification and the EndRequest: 100 bytes in blocks
    // of 8192 make 1 + 2 = 3 messages, 3072 in blocks of 1024 make 5, and 5000 make 7.
    const std::string blocks = std::to_string((c.size + c.block - 1) / c.block + 2);
    EXPECT_NE(server_->WaitForLogLine("messages=" + blocks + " bytes=" + std::to_string(c.size)),
              "");
  }
  EXPECT_NE(Output().find("Iniciando o envio do Arquivo."), std::string::npos);
}

TEST_F(SessionTest, SecondVolumeTravelsUnderTheProtocolOfTheFirst) {
  StartServer();
  PrepareSend(kTxnSend, std::string(3000, 'a'), 1, 2);
  // The size of the whole file, 3000 + 2000 bytes, not of this volume.
  ctx_.transfer.input_file_size = 5000;
  ASSERT_EQ(RunSession(ctx_), kSessionAccepted);
  const std::string protocol(fmt::View(ctx_.records.request, fmt::kReqProtocol));
  // Between volumes only the volume's own fields change; the protocol stays in the request.
  ctx_.transfer.current_volume = 2;
  // PrepareSend is not used again: it would set the whole context up anew, and the second volume
  // has to go on with the request that the first one left.
  testing::WriteVolumeFile(ctx_, dir_.File("input.txt.0001.tmc"), dir_.File("input.txt.").size(),
                           std::string(2000, 'b'));
  ASSERT_EQ(RunSession(ctx_), kSessionAccepted) << Message().code;
  EXPECT_EQ(std::string(fmt::View(ctx_.records.request, fmt::kReqProtocol)), protocol);
  const std::string folder = server_->state_dir() + "/received/" + protocol;
  EXPECT_EQ(testing::ReadFile(folder + "/data"), std::string(3000, 'a') + std::string(2000, 'b'));
  EXPECT_TRUE(testing::FileExists(folder + "/complete"));
  EXPECT_NE(Output().find("Iniciando o envio do volume 2/2 do Arquivo."), std::string::npos);
}

TEST_F(SessionTest, VolumeWithoutDataIsAbandonedWith57) {
  StartServer();
  // The head is complete, so unlike a file of 223 bytes this one passes the opening and the client
  // connects. The first block then meets the end of the file. The EndRequest carrying 57 remains
  // the last message, as no EndReply follows it.
  PrepareSend(kTxnSend, "");  // exactly 224 bytes
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  EXPECT_EQ(Message().code, kCodeBlockIo);
  EXPECT_EQ(Message().number, kMsgEndRequest);
  EXPECT_NE(server_->WaitForLogLine("abandoned by the client with 57/0"), "");
}

// Waits (up to 5 s) until this process holds the file open.
bool WaitUntilOpen(const std::string& path) {
  // Gives false instead of failing the test, so that the caller can join its thread before it
  // gives up.
  for (int i = 0; i < 5000; ++i) {
    if (testing::ProcessHoldsOpen(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(SessionTest, VolumeShortenedUnderTheClientEndsWith57AtTheBlockThatMeetsTheEnd) {
  StartServer();
  // The identification's answer waits, so that the file shrinks after the client has opened it
  // (and announced its size) and before the first of its blocks is read.
  server_->SetFaults("delay:1:300");
  constexpr int kBlock = 1024;
  struct Case {
    std::int64_t left;    // data bytes left in the file
    std::string counted;  // the server's log: client messages and data bytes
  };
  // The messages are the identification, the blocks and the EndRequest. With 10740 bytes left,
  // that is 1 + 11 + 1 = 13: the short block is still sent, and only the next read meets the end.
  // The closing space keeps "messages=2 " from matching a longer number.
  const Case cases[] = {
      {10 * kBlock + 500, "messages=13 bytes=10740 "},  // ten blocks, a short one, then the end
      {10 * kBlock, "messages=12 bytes=10240 "},        // ten blocks, then the end
      {0, "messages=2 "},                               // the end at the first block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    PrepareSend(kTxnSend, std::string(20 * kBlock, 'v'));
    ctx_.settings.block_size = kBlock;
    const std::string path = dir_.File("input.txt.0001.tmc");
    int result = -1;
    // The session uses ctx_ on this thread, so until the join the test works only with its own
    // copy of the path and with the file.
    std::thread client([&]() { result = RunSession(ctx_); });
    const bool opened = WaitUntilOpen(path);
    if (opened) {
      // The head stays whole and only data is cut: the first row leaves 224 + 10740 bytes.
      EXPECT_EQ(::truncate(path.c_str(), fmt::kVolDataOffset + c.left), 0);
    }
    // Joined before the ASSERT, because a return from the test with the thread still joinable
    // would end the whole process.
    client.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(result, kSessionFailed);
    EXPECT_EQ(Message().code, kCodeBlockIo);
    EXPECT_EQ(Message().code2, 0);
    EXPECT_EQ(Message().number, kMsgEndRequest);
    // Counts the data bytes of the blocks that were sent, not the size announced at the start.
    EXPECT_EQ(ctx_.session.transferred, c.left);
    const std::string line = server_->WaitForLogLine(c.counted);
    EXPECT_NE(line.find("abandoned by the client with 57/0"), std::string::npos) << line;
  }
}

TEST_F(SessionTest, ServerRefusalOfCorruptDataIsTheServersCode) {
  StartServer();
  PrepareSend(kTxnSend, std::string(4000, 'c'));
  // One flipped byte of the encrypted data: the server's digest check fails.
  std::FILE* f = std::fopen(ctx_.paths.volume_file.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, fmt::kVolDataOffset + 1234, SEEK_SET);
  std::fputc(0x42, f);
  // Closed before the session so that the changed byte has left the stdio buffer and is in the
  // file the client reads.
  std::fclose(f);
  EXPECT_EQ(RunSession(ctx_), kSessionFailed);
  // The client sends the damaged data to the end without noticing. The refusal arrives in the
  // EndReply, whereas a send the client abandons itself stops at the EndRequest.
  EXPECT_EQ(Message().code, 20);
  EXPECT_EQ(Message().number, kMsgEndReply);
}

TEST_F(SessionTest, ExtraTextTravelsEncryptedAfterTheRecords) {
  StartServer();
  // Longer than the block leaves room for: the buffer grows for it.
  const std::string extra = "C:\\ENTRADA\\ARQUIVO.TXT;\\\\SERVIDOR\\" + std::string(600, 'X');
  PrepareSend(kTxnSendNetwork, std::string(500, 'n'));
  ctx_.settings.block_size = 256;
  // Buffer and capacity are set together, to 272 bytes, while the extra text alone has 634.
  // Without growth it could not fit behind the records.
  ctx_.session.buffer.assign(256 + 16, '\0');
  ctx_.session.capacity = 256 + 16;
  ctx_.transfer.extra_text = extra;
  ASSERT_EQ(RunSession(ctx_), kSessionAccepted) << Message().code;
  const std::string protocol(fmt::View(ctx_.records.request, fmt::kReqProtocol));
  const std::string meta =
      testing::ReadFile(server_->state_dir() + "/received/" + protocol + "/meta");
  // The line break is part of what is searched for, so a text with anything added at its end would
  // not match.
  EXPECT_NE(meta.find("extra=" + extra + "\n"), std::string::npos) << meta;
}

TEST_F(SessionTest, TraceShowsEveryMessage) {
  StartServer();
  PrepareSend(kTxnSend, std::string(100, 't'));
  // Added after PrepareSend, which sets the context up, and with an OR so that the other flags
  // stay.
  ctx_.run_flags |= kFlagTrace;
  ASSERT_EQ(RunSession(ctx_), kSessionAccepted);
  const std::string out = Output();
  // Three exchanges, each reply numbered one above its request: identification, block and end. The
  // pieces are searched for separately, so their order in the output is not checked.
  for (const char* piece :
       {"Enviando mensagem 110", "Recebida mensagem 111", "Enviando mensagem 120",
        "Recebida mensagem 121", "Enviando mensagem 190", "Recebida mensagem 191"}) {
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace vxfer
