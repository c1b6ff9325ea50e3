// End-to-end exchanges between the built client and the built server.
#include "support/exchange.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/e2e_helpers.h"
#include "support/reference_server.h"
#include "support/routine_run.h"

namespace vxfer::testing {

Exchange::Exchange(const std::string& settings, const std::vector<std::string>& extra_run_args) {
  if (!settings.empty()) WriteFile(state_.File("settings"), settings);
  std::vector<std::string> args = {"--state",           state_.path(), "--key",
                                   DemoServerKeyPath(), "--port",      "0"};
  args.insert(args.end(), extra_run_args.begin(), extra_run_args.end());
  server_ = std::make_unique<ServerProcess>(args);
  if (server_->port() <= 0) throw std::runtime_error("vxfer-server did not start");
  AimClientAt(server_->port());
}

bool Exchange::Operator(const std::string& id, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"operator", "--state", state_.path(), "--id", id};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(ServerBinaryPath(), all).exit_code == 0;
}

std::string Exchange::Deliver(const std::string& id, const std::string& data) {
  const std::string file = state_.File("to-deliver.txt");
  WriteFile(file, data);
  const ProcessResult r = RunProcess(
      ServerBinaryPath(), {"deliver", "--state", state_.path(), "--id", id, "--file", file});
  if (r.exit_code != 0 || r.out.size() != 9) throw std::runtime_error("deliver: " + r.err);
  return r.out.substr(0, 8);
}

Exchange::Outcome Exchange::RunForResult(const std::vector<std::string>& args) const {
  const std::string message_file = client_.WorkFile("AXFERCL.RES");
  std::remove(message_file.c_str());
  std::vector<std::string> with_m = args;
  with_m.push_back("-M");
  Outcome outcome{client_.Run(with_m), ""};
  if (FileExists(message_file)) {
    outcome.result = ReadFile(message_file);
    if (!outcome.result.empty() && outcome.result.back() == '\n') outcome.result.pop_back();
  }
  return outcome;
}

void Exchange::SetFaults(const std::string& lines) { WriteFile(state_.File("faults"), lines); }

void Exchange::AimClientAt(int port) {
  client_.WriteConfiguration(SampleConfigurationWithPort(port));
}

std::vector<std::string> Exchange::LogTexts() const {
  const std::string path = client_.File("VXFERCL.LOG");
  return FileExists(path) ? testing::LogTexts(ReadFile(path)) : std::vector<std::string>{};
}

}  // namespace vxfer::testing
