// The built vxfer-server's command line: help for the program and for each command, its
// version, both forms of an option with its value, and the refusals of bad lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/reference_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::TempDir;

testing::ProcessResult RunServerBinary(const std::vector<std::string>& args) {
  return testing::RunProcess(testing::ServerBinaryPath(), args);
}

// A file that can't be opened gives an empty string, not an error, so a missing file shows up as a
// failed comparison in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServerCommandLine, HelpListsEveryCommandAndEveryOption) {
  struct Case {
    std::vector<std::string> args;
    // Words sought anywhere in the help text. "--port " keeps its trailing space so that
    // "--port-file" alone can't satisfy it.
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {{"--help"},
       {"run", "operator", "deliver", "place-program", "place-config", "keygen", "encipher-config",
        "--version"}},
      {{"run", "--help"},
       {"--state", "--key", "--address", "--port ", "--port-file", "--fault", "--log",
        "--client-timeout-ms", "--max-sessions-per-address"}},
      {{"operator", "-h"},
       {"--state", "--id", "--password", "--rights", "--expires", "--transactions"}},
      {{"deliver", "--help"}, {"--state", "--id", "--file", "--document"}},
      {{"place-program", "--help"}, {"--state", "--file"}},
      {{"place-config", "--help"}, {"--state", "--file"}},
      {{"keygen", "--help"}, {"DIR"}},
      {{"encipher-config", "--help"}, {"--keys", "PLAIN", "OUT"}},
  };
  for (const Case& c : cases) {
    // Names the case by its first argument, so every row needs at least one; front() on an empty
    // vector is undefined.
    SCOPED_TRACE(c.args.front());
    const testing::ProcessResult r = RunServerBinary(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Help that was asked for belongs on standard output, and the error stream must stay empty.
    // Refused lines, tested below, use the error stream instead.
    EXPECT_EQ(r.err, "");
    for (const std::string& word : c.listed) EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST(ServerCommandLine, VersionIsTheProductVersion) {
  const testing::ProcessResult r = RunServerBinary({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  // The version macro is joined to the text around it by the compiler, so it must be a string
  // literal.
  EXPECT_EQ(r.out, "vxfer-server " VXFER_VERSION_TEXT "\n");
}

TEST(ServerCommandLine, BadLinesAreRefusedWithTheReasonAndExitCodeTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;  // part of the message on standard error
  };
  // The numeric rows sit just outside a limit or at zero: 65536 is one above the highest TCP port,
  // 65535. A second --state is refused, whereas --fault may be repeated, as the last test does.
  // Where only an option's name is given as the reason, the rest of the wording is left free.
  const std::vector<Case> cases = {
      {{}, "subcommand is required"},
      {{"serve"}, "unknown command serve"},
      {{"run"}, "--state is required"},
      {{"run", "--state"}, "--state"},
      {{"run", "--state", "s", "--port", "65536"}, "not in range"},
      {{"run", "--state", "s", "--port=x"}, "--port"},
      {{"run", "--state", "s", "--state=t"}, "--state"},
      {{"run", "--state", "s", "--verbose"}, "--verbose"},
      {{"run", "--state", "s", "--client-timeout-ms", "0"}, "not in range"},
      {{"run", "--state", "s", "--max-sessions-per-address", "1025"}, "not in range"},
      {{"run", "--state", "s", "--fault", "nonsense"}, "nonsense"},
      {{"operator", "--state", "s"}, "--id is required"},
      {{"operator", "--state", "s", "--id", "12345.JOAO", "--rights", "x"}, "--rights"},
      {{"deliver", "--state", "s", "--id", "12345"}, "--file is required"},
      {{"place-config", "--state", "s"}, "--file is required"},
      {{"keygen"}, "DIR is required"},
      {{"encipher-config", "plain", "out"}, "--keys is required"},
  };
  for (const Case& c : cases) {
    // The whole line names the case here, because the first row has no arguments and several rows
    // start with the same command.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const testing::ProcessResult r = RunServerBinary(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Besides the reason, every refusal must point the user to the help.
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

TEST(ServerCommandLine, AnOptionTakesItsValueAfterAnEqualsSignOrAsTheNextArgument) {
  TempDir state;
  const testing::ProcessResult joined =
      RunServerBinary({"operator", "--state=" + state.path(), "--id=12345.JOAO",
                       "--password=segredo1", "--rights=1", "--expires=20301231"});
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  // The second operator goes into the same state folder, so the checks below also prove that
  // adding one keeps the other.
  const testing::ProcessResult apart = RunServerBinary(
      {"operator", "--state", state.path(), "--id", "12345.MARIA", "--password", "segredo2",
       "--rights", "2", "--expires", "20311231", "--transactions", "QVENV001,QVVER061"});
  ASSERT_EQ(apart.exit_code, 0) << apart.err;
  const std::string operators = ReadAll(state.File("operators"));
  // The fields follow the options: 12345.JOAO is split at the dot with an empty field between,
  // then come the rights and the expiry date. Without --transactions the list is stored as "*".
  // The text sought stops at the separator after it, leaving the rest of the row unchecked.
  EXPECT_NE(operators.find("12345||JOAO|1|20301231|*|"), std::string::npos) << operators;
  EXPECT_NE(operators.find("12345||MARIA|2|20311231|QVENV001,QVVER061|"), std::string::npos)
      << operators;

  // The server itself, with both forms mixed and a repeated --fault.
  testing::ServerProcess server({"--state=" + state.path(), "--key", testing::DemoServerKeyPath(),
                                 "--port=0", "--port-file=" + state.File("port"), "--log", "-",
                                 "--fault", "delay:3:10", "--fault=2/close:2"});
  // Port 0 lets the system pick a free port, so a value other than 0 here means the server started
  // and its real port is known. The port file must then name that same port.
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(ReadAll(state.File("port")), std::to_string(server.port()) + "\n");
  // SIGTERM must end the server in order, with exit code 0 and within the 10000 ms allowed.
  EXPECT_EQ(server.SignalAndWait(SIGTERM, 10000), 0);
}

}  // namespace
}  // namespace vxfer
