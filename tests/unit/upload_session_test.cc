// Sends against the in-process reference server, volume by volume: the joined file and its
// facts, a volume that arrives again after its answer was lost, an interrupted volume and its
// resumption, and the volumes the server refuses (out of order, another operator's file, a file
// another session holds).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "net/session.h"
#include "run/run_context.h"
#include "server_codes.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "upload_store.h"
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
    sink_ = std::fopen("/dev/null", "w");
    ReferenceServer::Options options;
    options.settings = "busy-wait-ms=50\n";
    server_ = std::make_unique<ReferenceServer>(options);
    server_->AddOperator(testing::kTestOperator, testing::kTestPassword);
  }
  void TearDown() override { std::fclose(sink_); }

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
    ctx_ = std::make_unique<RunContext>();
    ctx_->output.out = sink_;
    testing::PrepareClientContext(*ctx_, server_->port(), v.transaction, 'E', v.operator_id,
                                  v.password);
    ctx_->settings.compression = v.compressed ? 1 : 0;
    ctx_->transfer.current_volume = v.number;
    ctx_->transfer.volume_count = v.count;
    if (!v.protocol.empty())
      PutField(fmt::At(ctx_->records.request, fmt::kReqProtocol), v.protocol);
    testing::WriteVolumeFile(*ctx_, dir_.File("in.0001.tmc"), dir_.File("in.").size(), v.data);
    ctx_->transfer.input_file_size = v.input_size;
    const int result = RunSession(*ctx_);
    protocol_ = std::string(fmt::View(ctx_->records.request, fmt::kReqProtocol));
    return result;
  }
  int Code() const { return ctx_->session.message.code; }
  std::string Folder(const std::string& protocol) const {
    return server_->state_dir() + "/received/" + protocol;
  }

  std::FILE* sink_ = nullptr;
  testing::TempDir dir_;
  std::unique_ptr<ReferenceServer> server_;
  std::unique_ptr<RunContext> ctx_;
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
  ctx_.reset();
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
