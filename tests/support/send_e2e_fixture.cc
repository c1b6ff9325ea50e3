// The end-to-end fixture of routine E.
#include "support/send_e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "platform/file_io.h"
#include "support/child_process.h"
#include "support/e2e_helpers.h"
#include "support/reference_server.h"
#include "util/cp1252.h"

namespace vxfer::testing {

namespace fs = std::filesystem;

// Runs the installed client against a live server and reads the outcome back from the files both
// leave. The SendE2E constructor gives Exchange a setup holding the operators and the function
// that writes the configuration; tests then start the client through Client and look at its log,
// the server's log and the work folder. The server may write its lines after the client has ended,
// so the readers of its log poll for up to 5 s. DetachedProcess serves tests that have to kill a
// child midway.
DetachedProcess::DetachedProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder) {
  // Opened for reading and writing because the one descriptor serves as the child's input and as
  // both of its outputs.
  const platform::UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.valid()) throw std::runtime_error("cannot open /dev/null");
  pid_ = StartChild(ChildSpec{.program = program,
                              .args = args,
                              .working_dir = folder,
                              .environment = std::nullopt,
                              .stdin_fd = null.get(),
                              .stdout_fd = null.get(),
                              .stderr_fd = null.get(),
                              .new_session = true});
}

DetachedProcess::~DetachedProcess() {
  // After Kill the value is -1, and kill with -1 would signal every process the user may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool DetachedProcess::Kill() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, 0);
  // Once the child is reaped the system may give its number to another process, so it is forgotten
  // here.
  pid_ = -1;
  // A child that exited before the signal reached it still reports its own exit status, which
  // makes the result false.
  return done > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool DetachedProcess::Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

// SendSetup is static because it runs before the Exchange base and the rest of this object are
// built.
SendE2E::SendE2E() : Exchange(SendSetup()) {}

ExchangeSetup SendE2E::SendSetup() {
  ExchangeSetup setup;
  setup.extra_run_args = {"--client-timeout-ms", "20000"};
  setup.operators = {{kSendOperator, kSendPassword}, {kLetterOperator, kSendPassword}};
  setup.zip_libraries = true;
  // Handed over as a function because the text depends on the server's port, which is not known
  // here.
  setup.configuration = &SendE2E::TestConfiguration;
  return setup;
}

std::string SendE2E::TestConfiguration(int port) {
  std::string text = SampleConfiguration();
  // Changes the first match only and throws when there is none, so an altered sample configuration
  // stops the fixture instead of leaving the tests on unintended settings.
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from);
    text.replace(at, from.size(), to);
  };
  replace("Porta=7400", "Porta=" + std::to_string(port));
  replace("MinVolume=65536", "MinVolume=1024");
  // The section header is replaced by itself plus one entry, which makes the new entry the first
  // of its section. This entry and the one added next are tied together by the name CRT01.
  replace("[TabArq]\r\n", "[TabArq]\r\nA90=DOC1,1/0/TRANSA1,DESTINO1,CRT01\r\n");
  replace("[TabCrt]\r\n", "[TabCrt]\r\nC90=CRT01,102,1,0HDR,4,5,9TRL,4,95,6,9,10,24,5\r\n");
  return text;
}

ProcessResult SendE2E::Client(const std::vector<std::string>& args, int timeout_ms) {
  ProcessOptions options;
  options.timeout_ms = timeout_ms;
  return install_.Run(args, options);
}

void SendE2E::Logon(const char* id) {
  const ProcessResult r = Client({"L", std::string("-U") + id, std::string("-S") + kSendPassword});
  // A failed ASSERT returns from this function only; the calling test goes on unless it checks for
  // a fatal failure itself.
  ASSERT_EQ(r.exit_code, 0) << r.out;
}

std::string SendE2E::LastLogText() {
  const auto texts = testing::LogTexts(ReadFile(install_.File("VXFERCL.LOG")));
  return texts.empty() ? std::string() : Cp1252ToUtf8(texts.back());
}

std::string SendE2E::ProtocolIn(const std::string& text) {
  std::smatch m;
  // The text must end with exactly eight digits and a full stop after the word: "protocolo
  // 00000042." gives 00000042.
  return std::regex_search(text, m, std::regex("protocolo ([0-9]{8})\\.$")) ? m[1].str() : "";
}

std::vector<std::string> SendE2E::VolumesLogged(const std::string& protocol,
                                                const std::string& result, std::size_t expected) {
  const std::regex line("result=" + result + " .*protocol " + protocol + " volume ([0-9]+/[0-9]+)");
  std::vector<std::string> volumes;
  WaitUntil(
      [&]() {
        // Every poll reads the whole log again, so volumes found by the previous one would
        // otherwise be listed twice.
        volumes.clear();
        for (const std::string& l : Lines(ReadFile(state_.File("vxfer-server.log")))) {
          std::smatch m;
          if (std::regex_search(l, m, line)) volumes.push_back(m[1].str());
        }
        // More volumes than expected are returned as well, and after the time-out whatever was
        // found is returned, so the caller's comparison shows the difference.
        return volumes.size() >= expected;
      },
      5000);
  // Each session writes its line after its last answer, so the next volume's session may log
  // first: the lines say which volumes were accepted, not in which order.
  std::sort(volumes.begin(), volumes.end(), [](const std::string& a, const std::string& b) {
    // The conversion stops at the slash, so "10/12" counts as 10 and sorts after "2/12"; compared
    // as text it would come first.
    return std::stoi(a) < std::stoi(b);
  });
  return volumes;
}

std::string SendE2E::LastServerLine(int session) {
  std::string last;
  WaitUntil(
      [&]() {
        const auto lines = Lines(ReadFile(state_.File("vxfer-server.log")));
        last = lines.empty() ? "" : lines.back();
        // The space after the number keeps session 1 from matching a line of session 12. On a
        // time-out the last line read is returned all the same.
        return last.find("session=" + std::to_string(session) + " ") != std::string::npos;
      },
      5000);
  return last;
}

void SendE2E::ExpectNoWorkFiles(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(install_.work_dir())) {
    const std::string file = entry.path().filename().string();
    // The dot belongs to the prefix so that a check for DOC does not pick up the files of DOC1.
    if (file.rfind(name + ".", 0) != 0) continue;
    for (const char* ending : {".tmc", ".tmi", ".tmz"}) {
      EXPECT_FALSE(file.ends_with(ending)) << file << " was left";
    }
  }
}

}  // namespace vxfer::testing
