// End-to-end exchanges between the built client and the built server.
#include "support/exchange.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "support/e2e_helpers.h"
#include "support/reference_server.h"
#include "support/routine_run.h"

namespace vxfer::testing {

namespace {

// Builds one server and one installed client that share a port, then drives both as child
// processes. Construction prepares the state folder first and starts the server last; a successful
// start rewrites the client's configuration for the port obtained. Operator and Deliver run the
// server binary again on the same state folder, while RunForResult runs the client and reads back
// the message file. SetupOf lets the two-argument constructor delegate to the one that does the
// work.
ExchangeSetup SetupOf(const std::string& settings, const std::vector<std::string>& extra_run_args) {
  ExchangeSetup setup;
  setup.settings = settings;
  setup.extra_run_args = extra_run_args;
  return setup;
}

}  // namespace

Exchange::Exchange(const std::string& settings, const std::vector<std::string>& extra_run_args)
    : Exchange(SetupOf(settings, extra_run_args)) {}

// The members, install folder included, are constructed before this body runs. Settings and
// operators must be written before StartServer, so that the server finds them when it starts.
Exchange::Exchange(ExchangeSetup setup) : setup_(std::move(setup)) {
  if (!setup_.settings.empty()) WriteFile(state_.File("settings"), setup_.settings);
  for (const auto& [id, password] : setup_.operators) {
    if (!Operator(id, {"--password", password})) throw std::runtime_error("operator " + id);
  }
  if (setup_.zip_libraries) {
    for (const char* library : {"libizip_zip.so", "libizip_unz.so"}) {
      std::filesystem::copy_file(BuiltBinary(library), install_.File(library));
    }
  }
  if (!StartServer()) throw std::runtime_error("vxfer-server did not start");
}

bool Exchange::StartServer() {
  std::vector<std::string> args = {"--state",           state_.path(), "--key",
                                   DemoServerKeyPath(), "--port",      "0"};
  args.insert(args.end(), setup_.extra_run_args.begin(), setup_.extra_run_args.end());
  // The new process is constructed before the assignment destroys the old ServerProcess. The
  // previous server must therefore have ended already, as both are given the same state folder.
  server_ = std::make_unique<ServerProcess>(args);
  if (server_->port() <= 0) return false;
  AimClientAt(server_->port());
  return true;
}

bool Exchange::RestartServer() { return StartServer(); }

bool Exchange::RestartServer(const std::vector<std::string>& extra_run_args) {
  // Kept in the setup, so a later restart without arguments uses these too.
  setup_.extra_run_args = extra_run_args;
  return StartServer();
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
  // Success prints exactly nine bytes: the eight of the protocol number and a final one that is
  // dropped.
  if (r.exit_code != 0 || r.out.size() != 9) throw std::runtime_error("deliver: " + r.err);
  return r.out.substr(0, 8);
}

Exchange::Outcome Exchange::RunForResult(const std::vector<std::string>& args) const {
  const std::string message_file = install_.WorkFile("AXFERCL.RES");
  // A message left by an earlier run would otherwise pass for this run's result.
  std::remove(message_file.c_str());
  std::vector<std::string> with_m = args;
  with_m.push_back("-M");
  Outcome outcome{install_.Run(with_m), ""};
  if (FileExists(message_file)) {
    outcome.result = ReadFile(message_file);
    // One line end goes: "OK\n" gives "OK", but "OK\n\n" keeps its first.
    if (!outcome.result.empty() && outcome.result.back() == '\n') outcome.result.pop_back();
  }
  return outcome;
}

void Exchange::SetFaults(const std::string& lines) { WriteFile(state_.File("faults"), lines); }

void Exchange::AimClientAt(int port) {
  install_.WriteConfiguration(setup_.configuration ? setup_.configuration(port)
                                                   : SampleConfigurationWithPort(port));
}

std::vector<std::string> Exchange::LogTexts() const {
  const std::string path = install_.File("VXFERCL.LOG");
  // The qualification is needed because the member of the same name hides the free function.
  return FileExists(path) ? testing::LogTexts(ReadFile(path)) : std::vector<std::string>{};
}

}  // namespace vxfer::testing
