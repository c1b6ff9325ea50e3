// The built vxfer-server run as a long-lived child process: started on a free port (read from
// its standard output), signalled, and waited for. One-shot commands go through RunProcess.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vxfer::testing {

// The built server binary.
std::string ServerBinaryPath();

class ServerProcess {
 public:
  // Starts "vxfer-server run ARGS..." and waits (up to 10 s) for the port line it prints.
  // port() is 0 when the process ended or printed nothing.
  explicit ServerProcess(const std::vector<std::string>& run_args);
  // Stops the process when it still runs (SIGKILL after a SIGTERM that is not obeyed).
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends the signal and waits up to timeout_ms: the exit code, 128 + signal when a signal
  // ended it, or -1 when it is still running.
  int SignalAndWait(int signal, int timeout_ms);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int output_fd_ = -1;
};

}  // namespace vxfer::testing
