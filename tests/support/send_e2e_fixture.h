// The end-to-end fixture of routine E: the exchange (the built vxfer-server in its own state
// folder, an install folder of the built VXFERCL pointed at it) with two operators and the zip
// libraries; a child the test can kill, and readers of what the client logged and the server
// kept.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/exchange.h"
#include "support/install_folder.h"
#include "support/process_runner.h"
#include "support/sample_data.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

inline constexpr const char* kSendOperator = "123456789.JOAO";
inline constexpr const char* kSendPassword = "segredo1";
inline constexpr const char* kLetterOperator = "ABCDE.JOAO";  // may send to a network destination

// Waits up to timeout_ms for a condition, checking every 10 ms; whether it came true.
template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A child started without waiting for it (in its own session, streams to /dev/null), for a test
// that must kill it. The destructor kills and reaps a child still running.
class DetachedProcess {
 public:
  DetachedProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder);
  ~DetachedProcess();
  DetachedProcess(const DetachedProcess&) = delete;
  DetachedProcess& operator=(const DetachedProcess&) = delete;

  // Kills the child with SIGKILL and reaps it: true when that signal ended it.
  bool Kill();
  // True while the child runs.
  bool Running() const;

 private:
  pid_t pid_ = -1;
};

// The exchange of routine E: the operators kSendOperator and kLetterOperator, the server with a
// client time-out of 20 s, the install folder with the zip libraries and TestConfiguration.
class SendE2E : public ::testing::Test, protected Exchange {
 protected:
  SendE2E();

  // The sample configuration pointed at the server's port, with volumes from 1024 bytes allowed
  // and a document whose layout the test documents follow (DOC1, criterion CRT01, transaction
  // TRANSA1).
  static std::string TestConfiguration(int port);

  // Runs the installed client in its working folder.
  ProcessResult Client(const std::vector<std::string>& args, int timeout_ms = 60000);
  // Routine L for the operator (later runs identify from the authentication file).
  void Logon(const char* id = kSendOperator);
  // The last text the client logged, in UTF-8.
  std::string LastLogText();
  std::string Work(const std::string& name) const { return install_.WorkFile(name); }
  std::string Received(const std::string& protocol, const std::string& name) const {
    return state_.File("received/" + protocol + "/" + name);
  }
  // The protocol number at the end of a success message, or empty.
  static std::string ProtocolIn(const std::string& text);
  // The volumes ("k/N") of the protocol that the server's log shows with the result, in order,
  // once it shows as many as expected (a session's line comes after the client has gone).
  std::vector<std::string> VolumesLogged(const std::string& protocol, const std::string& result,
                                         std::size_t expected);
  // The server's last log line, once it names the session (lines come after the client went).
  std::string LastServerLine(int session);
  // Checks that no work file of a send of `name` (.tmc, .tmi, .tmz) is left.
  void ExpectNoWorkFiles(const std::string& name);

 private:
  static ExchangeSetup SendSetup();
};

}  // namespace vxfer::testing
