// The built vxfer-server as a process: its port on standard output and in the port file,
// sessions served, a clean stop on SIGTERM and SIGINT, and its operator and deliver commands.
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "routines/session_call.h"
#include "run/run_context.h"
#include "support/in_process_run.h"
#include "support/process_runner.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ServerProcess;
using testing::TempDir;

// Runs "vxfer-server ARGS..." to its end: its exit code, with its output and errors.
int RunServerBinary(const std::vector<std::string>& args, std::string* out, std::string* err) {
  const testing::ProcessResult r = testing::RunProcess(testing::ServerBinaryPath(), args);
  // Either pointer may be null, for a caller that does not check that stream.
  if (out != nullptr) *out = r.out;
  if (err != nullptr) *err = r.err;
  return r.exit_code;
}

// Plays the client inside the test process, so only the server is a separate one. Each call builds
// its own run and context, so nothing carries over between sessions, and the returned session code
// is what the tests compare.
int Session(int port, int transaction, char letter) {
  testing::InProcessRun run;
  RunContext& ctx = run.ctx();
  testing::PrepareClientContext(ctx, port, transaction, letter);
  return RunSession(ctx);
}

// Goes through the server binary's own operator command, before any server is started on the
// folder. A failed ASSERT_EQ returns from this helper alone, not from the calling test, and it
// needs the void return type.
void AddTestOperator(const TempDir& state) {
  std::string err;
  ASSERT_EQ(RunServerBinary({"operator", "--state", state.path(), "--id", testing::kTestOperator,
                             "--password", testing::kTestPassword},
                            nullptr, &err),
            0)
      << err;
}

TEST(ServerProcess, ServesUntilAStopSignal) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // Both rounds fail on the same source lines, so the signal number tells them apart.
    SCOPED_TRACE(signal);
    // A new folder for each signal keeps the log to one server's life, which the session count
    // below relies on.
    TempDir state;
    AddTestOperator(state);
    // Port 0 lets the system pick a free port, so the real number is known only from what the
    // server reports.
    ServerProcess server({"--state", state.path(), "--key", testing::DemoServerKeyPath(), "--port",
                          "0", "--port-file", state.File("port")});
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(testing::ReadFile(state.File("port")), std::to_string(server.port()) + "\n");
    EXPECT_EQ(Session(server.port(), kTxnLogon, 'L'), kSessionAccepted);
    EXPECT_EQ(server.SignalAndWait(signal, 10000), 0);
    // Read after the process has ended, when its closing line has been written.
    const std::string log = testing::ReadFile(state.File("vxfer-server.log"));
    EXPECT_NE(log.find("transaction=62 result=0"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped after 1 sessions"), std::string::npos) << log;
  }
}

TEST(ServerProcess, TakesTheKeyFromTheStateFolderByDefault) {
  TempDir state;
  AddTestOperator(state);
  // The server below gets no --key, so it must find this copy by its name in the state folder.
  std::filesystem::copy_file(testing::DemoServerKeyPath(), state.File("vxfer-server.key"));
  ServerProcess server({"--state", state.path(), "--log", "-"});
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(Session(server.port(), kTxnTestConnectivity, 'T'), kSessionAccepted);
}

TEST(ServerProcess, RunFaultsComeFromTheCommandLine) {
  TempDir state;
  AddTestOperator(state);
  // The number before the slash picks the session, counted from 1: the second ends with code 71,
  // the third is closed, and the first and fourth run normally. The order and number of the calls
  // below therefore matter.
  ServerProcess server({"--state", state.path(), "--key", testing::DemoServerKeyPath(), "--fault",
                        "2/end:1:71", "--fault", "3/close:1"});
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(Session(server.port(), kTxnTestConnectivity, 'T'), kSessionAccepted);
  EXPECT_EQ(Session(server.port(), kTxnTestConnectivity, 'T'), kSessionOutcome71);
  EXPECT_EQ(Session(server.port(), kTxnTestConnectivity, 'T'), kSessionFailed);
  EXPECT_EQ(Session(server.port(), kTxnTestConnectivity, 'T'), kSessionAccepted);
}

TEST(ServerProcess, RefusesToStartWithoutWhatItNeeds) {
  TempDir state;
  struct Case {
    std::vector<std::string> args;
    // 2 when the arguments themselves are refused, such as port 70000, above the limit of 65535; 1
    // when they are well formed but the start fails.
    int code;
  };
  const Case cases[] = {
      {{"run"}, 2},
      {{"run", "--state", state.path(), "--port", "70000"}, 2},
      {{"run", "--state", state.path(), "--fault", "bogus"}, 2},
      {{"run", "--state", state.path(), "--what", "x"}, 2},
      {{"run", "--state", state.path()}, 1},  // no key in the state folder
      {{"run", "--state", state.path(), "--key", testing::DemoServerKeyPath(), "--address",
        "localhost"},
       1},
      {{"nonsense"}, 2},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunServerBinary(c.args, &out, &err), c.code) << c.args.back() << ": " << err;
  }
  // A port already taken.
  ServerProcess first({"--state", state.path(), "--key", testing::DemoServerKeyPath()});
  // The port must be a real one: with 0 the second server would get a free port and never collide.
  ASSERT_GT(first.port(), 0);
  std::string err;
  EXPECT_EQ(RunServerBinary({"run", "--state", state.path(), "--key", testing::DemoServerKeyPath(),
                             "--port", std::to_string(first.port())},
                            nullptr, &err),
            1);
  // Exit code 1 has other causes too, so the text confirms that the port was the reason.
  EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
}

TEST(ServerProcess, OperatorAndDeliverCommands) {
  TempDir state;
  AddTestOperator(state);
  const std::string operators = testing::ReadFile(state.File("operators"));
  // The password must not be stored in clear.
  EXPECT_EQ(operators.find(testing::kTestPassword), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(state.File("operators").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  testing::WriteFile(state.File("file.txt"), "conteudo\n");
  std::string out, err;
  ASSERT_EQ(RunServerBinary({"deliver", "--state", state.path(), "--id", testing::kTestOperator,
                             "--file", state.File("file.txt"), "--document", "DOC01"},
                            &out, &err),
            0)
      << err;
  // A new state folder starts its numbers at 1, printed as eight digits and a newline.
  EXPECT_EQ(out, "00000001\n");
  EXPECT_EQ(testing::ReadFile(state.File("awaiting/12345/00000001/data")), "conteudo\n");
  // The counter file holds the last number given: the first delivery took 1 and this failed one
  // takes 2.
  EXPECT_EQ(RunServerBinary({"deliver", "--state", state.path(), "--id", "12345", "--file",
                             state.File("missing.txt")},
                            &out, &err),
            1);
  // The protocol number was spent: numbers are never given twice.
  EXPECT_EQ(testing::ReadFile(state.File("protocol")), "00000002\n");
}

}  // namespace
}  // namespace vxfer
