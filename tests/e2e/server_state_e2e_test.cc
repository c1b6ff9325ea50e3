// The reference server's state folder on an operator's first day: admin commands run as root
// against the folder of a server that runs as its own account, a state file the server cannot
// read, and a protocol counter that stands behind the files stored under its numbers. The
// server never gives a number twice over a stored file, never takes an unreadable file for an
// empty one, and its admin commands leave nothing it cannot read.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/reference_server.h"
#include "support/send_e2e_fixture.h"
#include "support/server_process.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kServerAccount = 65534;  // nobody: the account the server runs as here

class ServerStateE2E : public SendE2E {
 protected:
  // The server stopped, its state folder given to kServerAccount, and started again as root:
  // it then runs as that account, the owner of its folder.
  void HandStateToItsOwnAccount() {
    ASSERT_EQ(0, server_process().SignalAndWait(SIGTERM, 10000));
    ChownTree(state_.path());
    ASSERT_TRUE(RestartServer());
  }
  static void ChownTree(const std::string& root) {
    ASSERT_EQ(0, ::chown(root.c_str(), kServerAccount, kServerAccount));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      ASSERT_EQ(0, ::lchown(entry.path().c_str(), kServerAccount, kServerAccount));
    }
  }
  // Entries of the state folder that its owner does not own.
  std::vector<std::string> NotOwnedByTheServer() const {
    std::vector<std::string> stray;
    for (const auto& entry : fs::recursive_directory_iterator(state_.path())) {
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) == 0 && st.st_uid != kServerAccount) {
        stray.push_back(entry.path().string());
      }
    }
    return stray;
  }
  // The server's first log line that holds `text`, once it is there.
  std::string ServerLineWith(const std::string& text) {
    std::string found;
    WaitUntil(
        [&]() {
          for (const std::string& line : Lines(ReadFile(state_.File("vxfer-server.log")))) {
            if (line.find(text) != std::string::npos) {
              found = line;
              return true;
            }
          }
          return false;
        },
        5000);
    return found;
  }
  ProcessResult Admin(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--state", state_.path()});
    return RunProcess(ServerBinaryPath(), args);
  }
};

TEST_F(ServerStateE2E, AdminCommandsRunAsRootActAsTheStateFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  HandStateToItsOwnAccount();
  ASSERT_EQ(0, Admin({"operator", "--id", "123456789.MARIA", "--password", "segredo2"}).exit_code);
  const std::string delivered = Deliver("123456789.MARIA", "retorno\n");
  WriteFile(state_.File("programa.bin"), "programa\n");
  ASSERT_TRUE(fs::exists(state_.File("programa.bin")));
  ASSERT_EQ(0, ::chown(state_.File("programa.bin").c_str(), kServerAccount, kServerAccount));
  const ProcessResult placed = Admin({"place-program", "--file", state_.File("programa.bin")});
  ASSERT_EQ(0, placed.exit_code) << placed.err;
  // The test's own input files are the only ones it wrote there as root.
  ASSERT_EQ(0, ::chown(state_.File("to-deliver.txt").c_str(), kServerAccount, kServerAccount));
  EXPECT_EQ(std::vector<std::string>{}, NotOwnedByTheServer());

  // The server, running as the folder's owner, reads what the commands wrote.
  ASSERT_EQ(0, Client({"L", "-U123456789.MARIA", "-Ssegredo2"}).exit_code);
  ASSERT_EQ(0, Client({"V"}).exit_code) << LastLogText();
  EXPECT_EQ(delivered + "\n", ReadFile(Work("AXFERCL.NUM")));
  WriteFile(Work("dados.txt"), RecordText(20000));
  ASSERT_EQ(0, Client({"E", "dados.txt", "-D3050"}).exit_code) << LastLogText();
  const std::string sent = ProtocolIn(LastLogText());
  EXPECT_NE(sent, delivered);
  EXPECT_NE(sent, placed.out.substr(0, 8));
}

TEST_F(ServerStateE2E, AStateFileTheServerCannotReadIsReportedNeverAnUnknownOperator) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  HandStateToItsOwnAccount();
  const std::string operators = state_.File("operators");
  // What an older admin command run as root left: the file replaced by one of root's alone.
  WriteFile(operators + ".new", ReadFile(operators));
  ASSERT_EQ(0, ::chmod((operators + ".new").c_str(), 0600));
  ASSERT_EQ(0, ::rename((operators + ".new").c_str(), operators.c_str()));

  const ProcessResult logon = Client({"L", std::string("-U") + kSendOperator, "-Ssegredo1"});
  EXPECT_NE(0, logon.exit_code);
  EXPECT_EQ(LastLogText().find("desconhecido"), std::string::npos) << LastLogText();
  const std::string line = ServerLineWith("result=19");
  EXPECT_NE(line.find("cannot read " + operators + ": Permission denied"), std::string::npos)
      << line;

  // At start: refused, naming the file.
  ASSERT_EQ(0, server_process().SignalAndWait(SIGTERM, 10000));
  ProcessOptions options;
  options.timeout_ms = 5000;
  const ProcessResult start = RunProcess(
      ServerBinaryPath(),
      {"run", "--state", state_.path(), "--key", DemoServerKeyPath(), "--port", "0"}, options);
  EXPECT_EQ(1, start.exit_code) << start.out;
  EXPECT_NE(start.err.find("cannot read " + operators + ": Permission denied"), std::string::npos)
      << start.err;
}

TEST_F(ServerStateE2E, ACounterBehindItsFilesRefusesTheSendAndKeepsTheStoredFile) {
  Logon();
  WriteFile(Work("primeiro.txt"), RecordText(20000, 1));
  ASSERT_EQ(0, Client({"E", "primeiro.txt", "-D3050"}).exit_code) << LastLogText();
  const std::string first = ProtocolIn(LastLogText());
  ASSERT_EQ(first, "00000001");
  const std::string stored = ReadFile(Received(first, "data"));
  const std::string meta = ReadFile(Received(first, "meta"));

  // The counter put back (a restored backup, a file replaced by hand).
  WriteFile(state_.File("protocol"), "00000000\n");
  WriteFile(Work("segundo.txt"), RecordText(30000, 2));
  const ProcessResult refused = Client({"E", "segundo.txt", "-D3050"});
  EXPECT_EQ(2, refused.exit_code) << LastLogText();
  EXPECT_EQ(std::string::npos, LastLogText().find("com o protocolo")) << LastLogText();
  const std::string line = ServerLineWith("result=19");
  EXPECT_NE(line.find(state_.File("received/00000001") + " already exists"), std::string::npos)
      << line;
  EXPECT_EQ(stored, ReadFile(Received(first, "data")));
  EXPECT_EQ(meta, ReadFile(Received(first, "meta")));
  EXPECT_FALSE(FileExists(Received(first, "data.part")));

  // The number it passed is not given again: the next send takes the one after it.
  ASSERT_EQ(0, Client({"E", "segundo.txt", "-D3050"}).exit_code) << LastLogText();
  EXPECT_EQ("00000002", ProtocolIn(LastLogText()));
}

}  // namespace
}  // namespace vxfer::testing
