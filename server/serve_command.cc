// vxfer-server run: serve clients until SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "command_args.h"
#include "commands.h"
#include "platform/file_io.h"
#include "server.h"
#include "state_folder.h"

namespace vxfer::server {
namespace {

// Turns the command line into ServerOptions, starts the server, announces its port and then sleeps
// until a stop signal comes. Bad arguments end with 2 before anything is started, a failed start
// or port file with 1, an orderly stop with 0.
constexpr const char* kUsage =
    "usage: vxfer-server run --state DIR [--key PEM] [--address A.B.C.D] [--port N]\n"
    "                        [--port-file FILE] [--fault FAULT ...] [--log FILE|-]\n"
    "                        [--client-timeout-ms N]\n";

}  // namespace

int RunServeCommand(int argc, char** argv) {
  CommandArgs args;
  std::string error;
  if (!args.Parse(
          argc, argv,
          {"state", "key", "address", "port", "port-file", "fault", "log", "client-timeout-ms"},
          {"fault"}, &error) ||
      !args.Has("state")) {
    std::fprintf(stderr, "vxfer-server: %s\n%s",
                 error.empty() ? "--state is required" : error.c_str(), kUsage);
    return 2;
  }
  ServerOptions options;
  options.state_dir = args.Get("state");
  options.key_path = args.Get("key");
  options.address = args.Get("address", "127.0.0.1");
  options.log_path = args.Get("log");
  long number = 0;
  // Without the flag the field is left alone, so the default in ServerOptions holds.
  if (args.Has("port")) {
    if (!args.GetInt("port", 0, 65535, &number)) {
      std::fprintf(stderr, "vxfer-server: --port must be 0 to 65535\n");
      return 2;
    }
    options.port = static_cast<int>(number);
  }
  if (args.Has("client-timeout-ms")) {
    if (!args.GetInt("client-timeout-ms", 1, 3600000, &number)) {
      std::fprintf(stderr, "vxfer-server: --client-timeout-ms must be 1 to 3600000\n");
      return 2;
    }
    options.client_timeout_ms = static_cast<int>(number);
  }
  for (const std::string& text : args.All("fault")) {
    Fault fault;
    if (!ParseFault(text, &fault, &error)) {
      std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
      return 2;
    }
    options.faults.push_back(fault);
  }

  // The stop signals are taken by this thread alone: block them before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // A new thread inherits this mask, so it must be set before Server::Start.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  auto server = Server::Start(options, &error);
  if (!server) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  // The port file first: whoever has read the port line may read the file at once.
  if (args.Has("port-file") &&
      !platform::ReplaceFile(args.Get("port-file"), std::to_string(server->port()) + "\n", 0644,
                             &error)) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  // The port is asked of the server, not taken from options: 0 is accepted there, which in a bind
  // means any free port.
  std::printf("%d\n", server->port());
  // Into a pipe stdout is fully buffered, and this thread is about to sleep: unflushed, the line
  // would not reach a waiting reader.
  std::fflush(stdout);
  int received = 0;
  // A blocked signal stays pending, so one that arrived during the start ends this wait at once.
  sigwait(&stop_signals, &received);
  server->Stop();
  return 0;
}

}  // namespace vxfer::server
