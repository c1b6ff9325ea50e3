// Child processes of the built server.
#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vxfer::testing {
namespace {

// Starts the server as a child, learns its port from the first line it prints, and ends it by
// signal. The constructor reads that line through a pipe whose read end stays open for the life of
// the object, so later output of the server does not meet a broken pipe. A positive pid_ marks a
// child not yet reaped; SignalAndWait resets it, and the destructor relies on that to leave a
// stopped server alone.
pid_t Spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
  return StartChild(ChildSpec{.program = ServerBinaryPath(),
                              .args = args,
                              .working_dir = {},
                              .environment = std::nullopt,
                              .stdin_fd = -1,
                              .stdout_fd = out_fd,
                              .stderr_fd = err_fd,
                              .new_session = false});
}

// Waits for the child up to timeout_ms: its exit code, 128 + signal, or -1 while it runs.
int WaitFor(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Follows the shell's convention: SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    }
    if (r < 0) return -1;
    // Tested after the look at the child, so one that has already ended is noticed even with a
    // time-out of 0.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string ServerBinaryPath() { return std::string(VXFER_BIN_DIR) + "/vxfer-server"; }

ServerProcess::ServerProcess(const std::vector<std::string>& run_args) {
  int pipe_fds[2];
  // Close-on-exec keeps the pipe ends from leaking into other children, where a stray write end
  // would hold back the end of file.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {"run"};
  args.insert(args.end(), run_args.begin(), run_args.end());
  pid_ = Spawn(args, pipe_fds[1], -1);
  ::close(pipe_fds[1]);
  // With the parent's write end closed, a server that ends early gives the loop below an end of
  // file instead of a long wait.
  output_fd_ = pipe_fds[0];
  std::string line;
  pollfd p{output_fd_, POLLIN, 0};
  // The line may arrive in pieces. The 10 s apply to each wait and start anew after every piece.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1) {
    char c[64];
    const ssize_t n = ::read(output_fd_, c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  // Only a complete line is converted, because a cut-off number would look like a valid but wrong
  // port.
  if (line.find('\n') != std::string::npos) port_ = std::atoi(line.c_str());
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && SignalAndWait(SIGTERM, 5000) < 0) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so that it does not remain as a zombie.
    WaitFor(pid_, 5000);
  }
  if (output_fd_ >= 0) ::close(output_fd_);
}

int ServerProcess::SignalAndWait(int signal, int timeout_ms) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  const int code = WaitFor(pid_, timeout_ms);
  // A code of 0 or more means the child was reaped and its number may be reused. On -1 the pid is
  // kept, so a stronger signal can follow.
  if (code >= 0) pid_ = -1;
  return code;
}

}  // namespace vxfer::testing
