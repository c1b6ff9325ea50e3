// vxfer-server run: serve clients until SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "platform/file_io.h"
#include "sessions/server.h"
#include "stores/state_folder.h"

namespace vxfer::server {

namespace {

// What the command line of "run" gives beside the server's own options.
struct ServeCommandLine {
  ServerOptions options;
  std::string port_file;
  std::vector<std::string> fault_texts;
};

void DescribeServeOptions(CLI::App& app, ServeCommandLine& line) {
  ServerOptions& options = line.options;
  app.add_option("--state", options.state_dir, "state folder (created when missing)")
      ->required()
      ->type_name("DIR");
  app.add_option("--key", options.key_path, "private key (default: STATE/vxfer-server.key)")
      ->type_name("PEM");
  app.add_option("--address", options.address, "IPv4 address to listen on")
      ->type_name("A.B.C.D")
      ->capture_default_str();
  app.add_option("--port", options.port, "TCP port, 0 to 65535; 0 takes any free port")
      ->type_name("N")
      ->check(CLI::Range(0, 65535).description(""))
      ->capture_default_str();
  app.add_option("--port-file", line.port_file, "file that receives the port once listening")
      ->type_name("FILE");
  app.add_option("--fault", line.fault_texts, "fault to inject (may be repeated)")
      ->type_name("FAULT")
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& text) {
            Fault fault;
            std::string why;
            return ParseFault(text, &fault, &why) ? std::string() : why;
          },
          ""));
  app.add_option("--log", options.log_path, "session log file, - for standard error")
      ->type_name("FILE|-");
  app.add_option("--client-timeout-ms", options.client_timeout_ms,
                 "longest wait for a client's next message, 1 to 3600000 (default: setting)")
      ->type_name("N")
      ->check(CLI::Range(1, 3600000).description(""));
  app.add_option("--max-sessions-per-address", options.max_sessions_per_address,
                 "sessions of one peer address at a time, 1 to 1024 (default: setting)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024).description(""));
}

// The stop signals are taken by the calling thread alone: blocked before any thread starts.
sigset_t BlockStopSignals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return stop_signals;
}

// Starts the server, tells its port (the port file first: whoever has read the port line may
// read the file at once) and serves until a stop signal. The command's exit code.
int ServeUntilStopped(const ServeCommandLine& line, const sigset_t& stop_signals) {
  std::string error;
  // Run as root, the server is still the state folder's owner: what it writes stays its own.
  if (!ActAsStateOwner(line.options.state_dir, &error)) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  auto server = Server::Start(line.options, &error);
  if (!server) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  if (!line.port_file.empty() &&
      !platform::ReplaceFile(line.port_file, std::to_string(server->port()) + "\n", 0644, &error)) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d\n", server->port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  server->Stop();
  return 0;
}

}  // namespace

int RunServeCommand(int argc, char** argv) {
  CLI::App app{"Serves VXFERCL clients until SIGTERM or SIGINT. Prints the port it listens on."};
  DescribeCommand(app, "run");
  ServeCommandLine line;
  DescribeServeOptions(app, line);
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  for (const std::string& text : line.fault_texts) {
    Fault fault;
    std::string error;
    if (ParseFault(text, &fault, &error)) line.options.faults.push_back(fault);  // checked above
  }
  const sigset_t stop_signals = BlockStopSignals();
  return ServeUntilStopped(line, stop_signals);
}

}  // namespace vxfer::server
