// An interrupted send resumed with -R: the server gone in the middle of a volume, the client
// killed in the middle of one, the answer to a joined volume lost, a test send resumed at its last
// volume, and a volume damaged on the disk before the resumption. The resumption sends only what
// is left, and the server joins all the volumes into the original bytes.
#include <signal.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/reference_server.h"
#include "support/send_e2e_fixture.h"

namespace vxfer::testing {
namespace {

// Three volumes of 4096 bytes at most, sent without compression in blocks of 1024: each volume
// takes four data blocks, so a fault can land in the middle of one.
class ResumeE2E : public SendE2E {
 protected:
  void SetUp() override {
    SendE2E::SetUp();
    Logon();  // server session 1; the volumes of the first run are sessions 2, 3, 4
    data_ = RandomBytes(4096 * 2 + 1500);
    WriteFile(Work("grande.dat"), data_);
  }
  const std::vector<std::string> send_{"E", "grande.dat", "-D3050", "-S", "-V4096", "-B1024"};
  const std::vector<std::string> resume_{"E", "grande.dat", "-D3050", "-S", "-B1024", "-R"};

  // After an interruption in volume 2: its base names the next volume, and volumes 2 and 3 wait.
  std::string ExpectInterruptedInVolume2() {
    const std::string base = ReadFile(Work("grande.dat.tmi"));
    EXPECT_TRUE(std::regex_match(base, std::regex("[0-9]{8}100020003[0-9]{24}\n"))) << base;
    EXPECT_EQ(base.substr(17, 12), "00000000" + std::to_string(data_.size()));
    EXPECT_FALSE(FileExists(Work("grande.dat.0001.tmc")));
    EXPECT_TRUE(FileExists(Work("grande.dat.0002.tmc")));
    EXPECT_TRUE(FileExists(Work("grande.dat.0003.tmc")));
    EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
    const std::string protocol = base.substr(0, 8);
    EXPECT_FALSE(FileExists(Received(protocol, "complete")));
    EXPECT_EQ(ReadFile(Received(protocol, "data.part")).size(), 4096u);
    return protocol;
  }
  // -R sends volumes 2 and 3 only, and the server joins all three.
  void ExpectResumed(const std::string& protocol,
                     const std::vector<std::string>& volumes = {"1/3", "2/3", "3/3"},
                     const std::vector<std::string>& more_options = {}) {
    std::vector<std::string> resume = resume_;
    resume.insert(resume.end(), more_options.begin(), more_options.end());
    const ProcessResult r = Client(resume);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(LastLogText(),
              "Arquivo grande.dat enviado ao Quorvel com o protocolo " + protocol + ".");
    EXPECT_EQ(VolumesLogged(protocol, "0", volumes.size()), volumes);
    // The first run's volume 1 named the configuration's transaction, every later session the
    // protocol number: the resumed one (transaction 2) from the base, the last from the reply.
    const std::string log = ReadFile(state_.File("vxfer-server.log"));
    for (const std::string& line :
         {"transaction=1 result=0 .*protocol " + protocol + " volume 1/3 named QVENV001",
          "transaction=2 result=0 .*protocol " + protocol + " volume 2/3 named " + protocol,
          "transaction=1 result=0 .*protocol " + protocol + " volume 3/3 named " + protocol}) {
      EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line << " in " << log;
    }
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data_));
    EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
    ExpectNoWorkFiles("grande.dat");
    EXPECT_NE(r.out.find("Usuário/Operação validados no VORDANEX"), std::string::npos);
    EXPECT_EQ(r.out.find("Preparando volume"), std::string::npos) << r.out;
  }

  std::string data_;
};

TEST_F(ResumeE2E, ServerGoneInTheMiddleOfVolume2) {
  WriteFile(state_.File("faults"), "3/close:3\n");  // after volume 2's second data block
  const ProcessResult r = Client(send_);
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(LastLogText(), "Conexão encerrada pelo servidor 127.0.0.1.");
  const std::string protocol = ExpectInterruptedInVolume2();
  WriteFile(state_.File("faults"), "");
  ExpectResumed(protocol);
}

TEST_F(ResumeE2E, ClientKilledInTheMiddleOfVolume2) {
  // The server holds its answer to volume 2's second data block for a while: the kill lands
  // while the client waits for it, with half of the volume on the server.
  WriteFile(state_.File("faults"), "3/delay:3:1500\n");
  DetachedProcess client(install_.exe(), send_, install_.work_dir());
  ASSERT_TRUE(WaitUntil([&]() { return FileExists(Work("grande.dat.tmi")); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(client.Running());
  ASSERT_TRUE(client.Kill());
  WriteFile(state_.File("faults"), "");
  // The server notices the connection gone once its delayed answer fails.
  ASSERT_TRUE(WaitUntil([&]() {
    return ReadFile(state_.File("vxfer-server.log")).find("session=3 ") != std::string::npos;
  }));
  const std::string protocol = ExpectInterruptedInVolume2();
  ExpectResumed(protocol);
}

TEST_F(ResumeE2E, ServerRestartedBetweenTheRuns) {
  // The server stops after the interruption; the one started in its place on the same state
  // folder (on another port) goes on with the file from what the first one joined.
  WriteFile(state_.File("faults"), "3/close:3\n");
  EXPECT_EQ(Client(send_).exit_code, 2);
  const std::string protocol = ExpectInterruptedInVolume2();
  WriteFile(state_.File("faults"), "");
  ASSERT_EQ(server_->SignalAndWait(SIGTERM, 10000), 0);
  ASSERT_TRUE(RestartServer());
  ExpectResumed(protocol, {"1/3", "2/3", "3/3"},
                {"-H127.0.0.1:" + std::to_string(server_->port())});
}

TEST_F(ResumeE2E, AVolumeWhoseAnswerWasLostIsSentAgain) {
  // The server joins volume 2 but its answer to the EndRequest never arrives: the client's base
  // still names volume 2, which goes again and replaces what the server had joined.
  WriteFile(state_.File("faults"), "3/cut:6:0\n");
  EXPECT_EQ(Client(send_).exit_code, 2);
  const std::string base = ReadFile(Work("grande.dat.tmi"));
  ASSERT_EQ(base.substr(8, 9), "100020003") << base;
  const std::string protocol = base.substr(0, 8);
  EXPECT_EQ(ReadFile(Received(protocol, "data.part")).size(), 8192u);  // volume 2 is there
  WriteFile(state_.File("faults"), "");
  ExpectResumed(protocol, {"1/3", "2/3", "2/3", "3/3"});
}

TEST_F(ResumeE2E, TestSendResumedAtItsLastVolume) {
  std::vector<std::string> send = send_;
  send.push_back("-T");
  WriteFile(state_.File("faults"), "4/close:2\n");  // in volume 3, after its first data block
  EXPECT_EQ(Client(send).exit_code, 2);
  const std::string base = ReadFile(Work("grande.dat.tmi"));
  ASSERT_EQ(base.substr(8, 9), "200030003") << base;  // a test send (kind 2), next volume 3
  const std::string protocol = base.substr(0, 8);
  EXPECT_FALSE(FileExists(Work("grande.dat.0002.tmc")));
  EXPECT_TRUE(FileExists(Work("grande.dat.0003.tmc")));
  WriteFile(state_.File("faults"), "");
  std::vector<std::string> resume = resume_;
  resume.push_back("-T");
  const ProcessResult r = Client(resume);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Only one session: it stays transaction 10, whose message names the resumption.
  EXPECT_EQ(
      LastLogText(),
      "Envio de teste retomado do arquivo grande.dat concluído com o protocolo " + protocol + ".");
  EXPECT_NE(LastServerLine(5).find("transaction=10 result=0"), std::string::npos);
  EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data_));
  EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
  ExpectNoWorkFiles("grande.dat");
}

TEST_F(ResumeE2E, DigestMismatchFoundByTheServerKeepsTheResumeBase) {
  WriteFile(state_.File("faults"), "3/close:3\n");
  ASSERT_EQ(Client(send_).exit_code, 2);
  const std::string protocol = ExpectInterruptedInVolume2();
  WriteFile(state_.File("faults"), "");
  // A byte of volume 2's encrypted data changes on the disk before the resumption.
  std::string volume = ReadFile(Work("grande.dat.0002.tmc"));
  volume[224 + 2000] ^= 0x01;
  WriteFile(Work("grande.dat.0002.tmc"), volume);
  const ProcessResult r = Client(resume_);
  EXPECT_EQ(r.exit_code, 2) << r.out;
  const std::string line = LastServerLine(4);  // logon, volumes 1 and 2, volume 2 again
  EXPECT_NE(line.find("result=20 "), std::string::npos) << line;
  EXPECT_EQ(LastLogText(), "Dados do volume divergem do resumo: recusados pelo servidor.");
  EXPECT_EQ(ExpectInterruptedInVolume2(), protocol);
}

}  // namespace
}  // namespace vxfer::testing
