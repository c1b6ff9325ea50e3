// The server killed (SIGKILL) at many points of a send of three volumes: before, during and
// after each volume's blocks and at every step of storing it and completing the file. After a
// restart on the same state folder the client goes on (-R, or the send again when it never
// learnt its protocol number) until it succeeds; the stored file is then the input byte for
// byte, and no folder of the store ever holds a complete file that differs from it.
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/reference_server.h"
#include "support/send_e2e_fixture.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

class ServerCrashE2E : public SendE2E {
 protected:
  void SetUp() override {
    SendE2E::SetUp();
    Logon();  // server session 1; the volumes of the first run are sessions 2, 3, 4
  }

  // The server in place of the killed one, on the same state folder, without faults.
  void Restart() {
    WriteFile(state_.File("faults"), "");
    server_->SignalAndWait(SIGKILL, 10000);  // reaps it (it has killed itself already)
    ASSERT_TRUE(RestartServer());
  }

  // Every folder of the store that says complete holds exactly `data`.
  void ExpectNoWrongCompleteFile(const std::string& data) {
    for (const auto& entry : fs::directory_iterator(state_.File("received"))) {
      const std::string folder = entry.path().string();
      if (!FileExists(folder + "/complete")) continue;
      EXPECT_TRUE(SameBytes(ReadFile(folder + "/data"), data)) << folder;
    }
  }

  const std::vector<std::string> send_{"E", "grande.dat", "-D3050", "-S", "-V4096", "-B1024"};
  const std::vector<std::string> resume_{"E", "grande.dat", "-D3050", "-S", "-B1024", "-R"};
};

TEST_F(ServerCrashE2E, EveryCrashPointEndsInTheSentFileOrAFailureThatAResumptionMends) {
  // Messages of a volume's session: 1 the identification, then the data blocks of 1024 bytes
  // (four for volumes 1 and 2, two for volume 3), then the end.
  const std::vector<std::string> crashes = {
      "2/kill:1",
      "2/kill:3",
      "2/crash:volume-synced",
      "2/crash:volume-recorded",
      "2/kill:6",
      "3/kill:1",
      "3/kill:4",
      "3/crash:volume-synced",
      "3/crash:volume-recorded",
      "3/kill:6",
      "4/kill:2",
      "4/kill:3",
      "4/crash:volume-synced",
      "4/crash:volume-recorded",
      "4/crash:meta-completed",
      "4/crash:data-named",
      "4/kill:4",
  };
  for (const std::string& crash : crashes) {
    SCOPED_TRACE(crash);
    const std::string data = RandomBytes(4096 * 2 + 1500);
    WriteFile(Work("grande.dat"), data);
    WriteFile(state_.File("faults"), crash + "\n");
    const ProcessResult first = Client(send_);
    EXPECT_NE(first.exit_code, 0) << first.out;
    Restart();
    // A resumption needs the base the first run left; without one the send starts over.
    ProcessResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = Client(FileExists(Work("grande.dat.tmi")) ? resume_ : send_);
      if (r.exit_code == 0) break;
    }
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string protocol = ProtocolIn(LastLogText());
    ASSERT_FALSE(protocol.empty()) << LastLogText();
    EXPECT_TRUE(FileExists(Received(protocol, "complete")));
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data));
    ExpectNoWrongCompleteFile(data);
    ExpectNoWorkFiles("grande.dat");
    // The files of earlier cases stay complete and whole; a new case sends new bytes.
    for (const auto& entry : fs::directory_iterator(state_.File("received"))) {
      if (FileExists(entry.path().string() + "/complete")) fs::remove_all(entry.path());
    }
    // A fresh server: the next case's volumes are again sessions 2, 3 and 4.
    Restart();
    Logon();
  }
}

}  // namespace
}  // namespace vxfer::testing
