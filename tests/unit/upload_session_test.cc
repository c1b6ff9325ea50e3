// Sends against the in-process reference server, volume by volume: the joined file and its
// facts, a volume that arrives again after its answer was lost, an interrupted volume and its
// resumption, and the volumes the server refuses (out of order, another operator's file, a file
// another session holds).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "protocol/server_codes.h"
#include "routines/session_call.h"
#include "run/run_context.h"
#include "stores/awaiting_store.h"
#include "stores/upload_store.h"
#include "support/in_process_run.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ReferenceServer;

std::string Piece(char c, std::size_t n) { return std::string(n, c); }

class UploadSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReferenceServer::Options options;
    options.settings = "busy-wait-ms=50\n";
    server_ = std::make_unique<ReferenceServer>(options);
    server_->AddOperator(testing::kTestOperator, testing::kTestPassword);
  }

  struct Volume {
    int number = 1;
    int count = 1;
    std::string data;
    std::int64_t input_size = 0;  // the whole file's size
    std::string protocol;         // for a later volume or a resumed send
    int transaction = kTxnSend;
    bool compressed = true;
    std::string operator_id = testing::kTestOperator;
    std::string password = testing::kTestPassword;
    std::function<void(RunContext&)> adjust;  // changes the records before the session

    Volume WithTransaction(int t) const {
      Volume v = *this;
      v.transaction = t;
      return v;
    }
    Volume WithCompressed(bool c) const {
      Volume v = *this;
      v.compressed = c;
      return v;
    }
    Volume WithOperatorId(std::string id) const {
      Volume v = *this;
      v.operator_id = std::move(id);
      return v;
    }
    Volume WithPassword(std::string p) const {
      Volume v = *this;
      v.password = std::move(p);
      return v;
    }
  };

  static Volume V(int number, int count, std::string data, std::int64_t input_size,
                  std::string protocol = "") {
    Volume v;
    v.number = number;
    v.count = count;
    v.data = std::move(data);
    v.input_size = input_size;
    v.protocol = std::move(protocol);
    return v;
  }

  // Runs the session of one volume; the session's result. The reply's protocol number is kept.
  int Send(const Volume& v) {
    run_ = std::make_unique<testing::InProcessRun>();
    ctx_ = &run_->ctx();
    testing::PrepareClientContext(*ctx_, server_->port(), v.transaction, 'E', v.operator_id,
                                  v.password);
    ctx_->settings.compression = v.compressed ? 1 : 0;
    ctx_->transfer.current_volume = v.number;
    ctx_->transfer.volume_count = v.count;
    if (!v.protocol.empty())
      PutField(fmt::At(ctx_->records.request, fmt::kReqProtocol), v.protocol);
    testing::WriteVolumeFile(*ctx_, dir_.File("in.0001.tmc"), dir_.File("in.").size(), v.data);
    ctx_->transfer.input_file_size = v.input_size;
    if (v.adjust) v.adjust(*ctx_);
    const int result = RunSession(*ctx_);
    protocol_ = std::string(fmt::View(ctx_->records.request, fmt::kReqProtocol));
    return result;
  }
  int Code() const { return ctx_->session.message.code; }
  std::string Folder(const std::string& protocol) const {
    return server_->state_dir() + "/received/" + protocol;
  }

  testing::TempDir dir_;
  std::unique_ptr<ReferenceServer> server_;
  std::unique_ptr<testing::InProcessRun> run_;
  RunContext* ctx_ = nullptr;  // the context of run_
  std::string protocol_;
};

TEST_F(UploadSessionTest, VolumesAreJoinedIntoTheFileWithItsFacts) {
  const std::string a = Piece('a', 70000), b = Piece('b', 70000), c = Piece('c', 1234);
  const std::int64_t total = 70000 + 70000 + 1234;
  ASSERT_EQ(Send(V(1, 3, a, total)), kSessionAccepted);
  const std::string protocol = protocol_;
  EXPECT_FALSE(testing::FileExists(Folder(protocol) + "/complete"));
  ASSERT_EQ(Send(V(2, 3, b, total, protocol)), kSessionAccepted);
  EXPECT_EQ(protocol_, protocol);
  ASSERT_EQ(Send(V(3, 3, c, total, protocol)), kSessionAccepted) << Code();
  EXPECT_TRUE(testing::FileExists(Folder(protocol) + "/complete"));
  EXPECT_FALSE(testing::FileExists(Folder(protocol) + "/data.part"));
  EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data") == a + b + c);
  const std::string meta = testing::ReadFile(Folder(protocol) + "/meta");
  for (const std::string& fact :
       {"protocol=" + protocol, std::string("operator=12345//JOAO"), std::string("volumes=3"),
        "input-size=" + std::to_string(total), "size=" + std::to_string(total),
        std::string("compressed=1"), std::string("institution=12345")}) {
    EXPECT_NE(meta.find(fact + "\n"), std::string::npos) << fact << " in " << meta;
  }
}

TEST_F(UploadSessionTest, AVolumeSentAgainReplacesItsEarlierCopy) {
  const std::string a = Piece('a', 5000), b = Piece('b', 3000);
  ASSERT_EQ(Send(V(1, 2, a, 8000)), kSessionAccepted);
  const std::string protocol = protocol_;
  // Volume 1 again, as a resumed send whose base was written before its answer came back.
  ASSERT_EQ(Send(V(1, 2, a, 8000, protocol).WithTransaction(kTxnSendResumed)), kSessionAccepted);
  ASSERT_EQ(Send(V(2, 2, b, 8000, protocol)), kSessionAccepted);
  // The last volume again after the file was complete: still the same file afterwards.
  ASSERT_EQ(Send(V(2, 2, b, 8000, protocol).WithTransaction(kTxnSendResumed)), kSessionAccepted);
  EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data") == a + b);
  EXPECT_TRUE(testing::FileExists(Folder(protocol) + "/complete"));
}

TEST_F(UploadSessionTest, AnInterruptedVolumeLeavesNothingAndGoesOnWhenResumed) {
  const std::string a = Piece('a', 9000), b = Piece('b', 9000), c = Piece('c', 10);
  ASSERT_EQ(Send(V(1, 3, a, 18010)), kSessionAccepted);
  const std::string protocol = protocol_;
  // Volume 2: the server closes the connection after the second data block.
  server_->SetFaults("close:3\n");
  Volume second = V(2, 3, b, 18010, protocol).WithCompressed(false);
  run_.reset();
  ctx_ = nullptr;
  EXPECT_EQ(Send(second), kSessionFailed);
  EXPECT_EQ(Code(), kCodeReceiveFailed);
  ASSERT_NE(server_->WaitForLogLine("volume 2/3 named " + protocol + " [fault: closed]"), "");
  EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data.part") == a);
  server_->SetFaults("");
  second.transaction = kTxnSendResumed;
  ASSERT_EQ(Send(second), kSessionAccepted);
  ASSERT_EQ(Send(V(3, 3, c, 18010, protocol)), kSessionAccepted);
  EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data") == a + b + c);
}

// An accepted volume sent again whose session ends early: what was accepted stays as it was.
TEST_F(UploadSessionTest, AnAcceptedVolumeSentAgainAndCutShortChangesNothing) {
  const std::string a = Piece('A', 1000), b = Piece('B', 1000), c = Piece('C', 1000);
  const struct {
    const char* name;
    int transaction;
    std::string data;  // what volume 2 holds the second time
  } cases[] = {
      {"the same volume", kTxnSend, b},
      {"the same volume, resumed", kTxnSendResumed, b},
      {"another volume 2", kTxnSendResumed, Piece('b', 1000)},
  };
  for (const auto& c2 : cases) {
    SCOPED_TRACE(c2.name);
    ASSERT_EQ(Send(V(1, 3, a, 3000).WithCompressed(false)), kSessionAccepted);
    const std::string protocol = protocol_;
    ASSERT_EQ(Send(V(2, 3, b, 3000, protocol).WithCompressed(false)), kSessionAccepted);
    server_->SetFaults("close:2\n");  // the connection ends at the first data block
    EXPECT_EQ(Send(V(2, 3, c2.data, 3000, protocol).WithTransaction(c2.transaction)),
              kSessionFailed);
    server_->SetFaults("");
    EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data.part") == a + b);
    ASSERT_EQ(Send(V(3, 3, c, 3000, protocol).WithCompressed(false)), kSessionAccepted) << Code();
    EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data") == a + b + c);
    EXPECT_TRUE(testing::FileExists(Folder(protocol) + "/complete"));
  }
}

TEST_F(UploadSessionTest, AResendOfACompleteFileThatFailsKeepsTheFile) {
  const std::string a = Piece('a', 900), b = Piece('b', 900);
  ASSERT_EQ(Send(V(1, 2, a, 1800)), kSessionAccepted);
  const std::string protocol = protocol_;
  ASSERT_EQ(Send(V(2, 2, b, 1800, protocol)), kSessionAccepted);
  const std::string meta = testing::ReadFile(Folder(protocol) + "/meta");
  // The client lost the answer to its last volume and sends it again; this session fails too,
  // once with the same volume and once with another one (which would have to be built aside).
  for (const std::string& again : {b, Piece('z', 900)}) {
    server_->SetFaults("close:2\n");
    EXPECT_EQ(Send(V(2, 2, again, 1800, protocol).WithTransaction(kTxnSendResumed)),
              kSessionFailed);
    server_->SetFaults("");
    EXPECT_TRUE(testing::FileExists(Folder(protocol) + "/complete"));
    EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data") == a + b);
    EXPECT_FALSE(testing::FileExists(Folder(protocol) + "/data.part"));
    EXPECT_FALSE(testing::FileExists(Folder(protocol) + "/data.side"));
    EXPECT_EQ(testing::ReadFile(Folder(protocol) + "/meta"), meta);
  }
  // Sent again whole, the same volume is only checked and answered: nothing is rewritten.
  struct stat before {};
  ASSERT_EQ(0, ::stat((Folder(protocol) + "/data").c_str(), &before));
  ASSERT_EQ(Send(V(2, 2, b, 1800, protocol).WithTransaction(kTxnSendResumed)), kSessionAccepted);
  struct stat after {};
  ASSERT_EQ(0, ::stat((Folder(protocol) + "/data").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(testing::ReadFile(Folder(protocol) + "/meta"), meta);
  // Another last volume that passes every check replaces the accepted one.
  const std::string z = Piece('z', 900);
  ASSERT_EQ(Send(V(2, 2, z, 1800, protocol).WithTransaction(kTxnSendResumed)), kSessionAccepted);
  EXPECT_TRUE(testing::ReadFile(Folder(protocol) + "/data") == a + z);
  EXPECT_TRUE(testing::FileExists(Folder(protocol) + "/complete"));
  EXPECT_FALSE(testing::FileExists(Folder(protocol) + "/data.side"));
}

TEST_F(UploadSessionTest, AVolumeNeverStartsBeyondTheJoinedBytes) {
  const std::string a = Piece('a', 1000);
  ASSERT_EQ(Send(V(1, 2, a, 2000)), kSessionAccepted);
  const std::string protocol = protocol_;
  // The joined file lost its tail (a disk that filled up, a hand at work): the next volume
  // would begin past its end. Filling the gap with zeros would make a wrong file look whole.
  const std::string part = Folder(protocol) + "/data.part";
  ASSERT_EQ(0, ::truncate(part.c_str(), 600));
  EXPECT_EQ(Send(V(2, 2, Piece('b', 1000), 2000, protocol)), kSessionFailed);
  EXPECT_EQ(Code(), server::kResultOutOfOrder);
  EXPECT_EQ(testing::ReadFile(part).size(), 600u);
  EXPECT_FALSE(testing::FileExists(Folder(protocol) + "/complete"));
}

TEST_F(UploadSessionTest, ACompletionCutShortIsFinishedBeforeTheFileIsUsedAgain) {
  const std::string a = Piece('a', 500), b = Piece('b', 500);
  ASSERT_EQ(Send(V(1, 2, a, 1000)), kSessionAccepted);
  const std::string protocol = protocol_;
  ASSERT_EQ(Send(V(2, 2, b, 1000, protocol)), kSessionAccepted);
  const std::string folder = Folder(protocol);
  // What a crash leaves at each step of the completion: the last volume recorded, then data
  // named but no complete mark.
  const struct {
    const char* name;
    void (*undo)(const std::string& folder);
  } cases[] = {
      {"recorded, not completed",
       [](const std::string& f) {
         std::remove((f + "/complete").c_str());
         std::rename((f + "/data").c_str(), (f + "/data.part").c_str());
       }},
      {"named, no complete mark",
       [](const std::string& f) { std::remove((f + "/complete").c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.undo(folder);
    ASSERT_EQ(Send(V(2, 2, b, 1000, protocol).WithTransaction(kTxnSendResumed)), kSessionAccepted)
        << Code();
    EXPECT_TRUE(testing::FileExists(folder + "/complete"));
    EXPECT_FALSE(testing::FileExists(folder + "/data.part"));
    EXPECT_TRUE(testing::ReadFile(folder + "/data") == a + b);
  }
}

TEST_F(UploadSessionTest, TheStateFolderIsTheServersAlone) {
  ASSERT_EQ(Send(V(1, 2, Piece('a', 100), 200)), kSessionAccepted);
  ASSERT_EQ(Send(V(2, 2, Piece('b', 100), 200, protocol_)), kSessionAccepted);
  std::string error;
  const std::string source = dir_.File("delivered.txt");
  testing::WriteFile(source, "for the operator\n");
  ASSERT_EQ(0, ::chmod(source.c_str(), 0644));
  std::string id20 = testing::kTestOperator;
  id20.resize(20, ' ');
  server::AwaitingStore awaiting(server_->state_dir() + "/awaiting");
  ASSERT_TRUE(awaiting.Deliver(id20, "DOC1", source, "00000077", &error)) << error;
  int folders = 0, files = 0;
  const std::string root = server_->state_dir();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ASSERT_EQ(0, ::lstat(entry.path().c_str(), &st));
    SCOPED_TRACE(entry.path().string());
    if (entry.path().filename() == "settings") continue;  // the administrator's, not the server's
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
    (S_ISDIR(st.st_mode) ? folders : files) += 1;
  }
  struct stat st {};
  ASSERT_EQ(0, ::stat(root.c_str(), &st));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_GE(folders, 4);  // received, its file, awaiting, its institution...
  EXPECT_GE(files, 6);    // meta, progress, data, complete, the delivered file and its meta...
}

TEST_F(UploadSessionTest, ControlBytesFromTheWireNeverMakeLinesOfTheirOwn) {
  Volume v = V(1, 1, Piece('a', 100), 100);
  v.adjust = [](RunContext& ctx) {
    ctx.transfer.extra_text = std::string("*\noperator=54321/0001/OTHER\0tail", 32);
    const std::string name("X\nFORGED", 8);
    std::copy(name.begin(), name.end(), fmt::At(ctx.records.request, fmt::kReqTransaction).begin());
  };
  ASSERT_EQ(Send(v), kSessionAccepted) << Code();
  const std::string meta = testing::ReadFile(Folder(protocol_) + "/meta");
  EXPECT_EQ(meta.find("\noperator=54321"), std::string::npos) << meta;
  EXPECT_NE(meta.find("\nextra=*\\x0aoperator=54321/0001/OTHER\\x00tail\n"), std::string::npos)
      << meta;
  EXPECT_NE(meta.find("\ntransaction-name=X\\x0aFORGED\n"), std::string::npos) << meta;
  std::size_t operator_lines = 0;
  for (std::size_t at = meta.find("operator="); at != std::string::npos;
       at = meta.find("operator=", at + 1)) {
    if (at == 0 || meta[at - 1] == '\n') ++operator_lines;
  }
  EXPECT_EQ(operator_lines, 1u);
  const std::string line = server_->WaitForLogLine("named X\\x0aFORGED");
  EXPECT_NE(line, "");
  for (const std::string& l : server_->LogLines()) {
    EXPECT_NE(l.rfind("FORGED", 0), 0u) << "a line of its own: " << l;
  }
}

TEST_F(UploadSessionTest, VolumesTheServerRefuses) {
  server_->AddOperator("12345.MARIA", "segredo2");
  ASSERT_EQ(Send(V(1, 3, Piece('a', 100), 300)), kSessionAccepted);
  const std::string protocol = protocol_;
  struct Case {
    const char* name;
    Volume volume;
    int code;
  };
  const Case cases[] = {
      {"a volume skipped", V(3, 3, Piece('c', 100), 300, protocol), server::kResultOutOfOrder},
      {"another volume count", V(2, 4, Piece('b', 100), 300, protocol), server::kResultOutOfOrder},
      {"another operator's file",
       V(2, 3, Piece('b', 100), 300, protocol)
           .WithOperatorId("12345.MARIA")
           .WithPassword("segredo2"),
       server::kResultUnknownProtocol},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.volume), kSessionFailed);
    EXPECT_EQ(Code(), c.code);
  }
  // The file is untouched: volume 2 still goes on it.
  EXPECT_EQ(Send(V(2, 3, Piece('b', 100), 300, protocol)), kSessionAccepted);

  // The volumes do not add up to the size the client announced: refused, nothing complete.
  ASSERT_EQ(Send(V(1, 2, Piece('x', 100), 300)), kSessionAccepted);
  const std::string other = protocol_;
  EXPECT_EQ(Send(V(2, 2, Piece('y', 10), 300, other)), kSessionFailed);
  EXPECT_EQ(Code(), server::kResultRestoreFailed);
  EXPECT_FALSE(testing::FileExists(Folder(other) + "/complete"));
  EXPECT_TRUE(testing::ReadFile(Folder(other) + "/data.part") == Piece('x', 100));
}

TEST_F(UploadSessionTest, AFileHeldByAnotherSessionIsBusy) {
  ASSERT_EQ(Send(V(1, 2, Piece('a', 100), 200)), kSessionAccepted);
  const std::string protocol = protocol_;
  {
    auto held = server_->server().uploads().ClaimFile(protocol, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Send(V(2, 2, Piece('b', 100), 200, protocol)), kSessionFailed);
    EXPECT_EQ(Code(), server::kResultFileBusy);
  }
  EXPECT_EQ(Send(V(2, 2, Piece('b', 100), 200, protocol)), kSessionAccepted);
}

}  // namespace
}  // namespace vxfer
