// Child processes with captured streams.
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/child_process.h"

namespace vxfer::testing {
namespace {

void ClosePair(int fds[2]) {
  if (fds[0] >= 0) ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
}

// Writes the child's input and closes it. Small inputs only: the pipe buffer holds them without
// the child reading. A child that has already ended (it never reads its input) closes the pipe:
// that must not end the test with SIGPIPE.
void FeedInput(int fd, const std::string& text) {
  if (!text.empty()) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::sigaction(SIGPIPE, &previous, nullptr);
  }
  ::close(fd);
}

// Reads the child's two streams until both close or the time runs out (the child's process
// group is then killed); closes them.
void CollectOutput(int out_fd, int err_fd, pid_t pid, int timeout_ms, ProcessResult* result) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result->timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    const int rc = ::poll(fds, 2, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (i == 0 ? result->out : result->err).append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ClosePair(in);
    ClosePair(out);
    ClosePair(err);
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env_texts{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                                     "TZ=UTC"};
  env_texts.insert(env_texts.end(), options.environment.begin(), options.environment.end());
  ChildSpec child{.program = program,
                  .args = args,
                  .working_dir = options.working_dir,
                  .environment = env_texts,
                  .stdin_fd = in[0],
                  .stdout_fd = out[1],
                  .stderr_fd = err[1],
                  .new_session = true};
  const pid_t pid = StartChild(child);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  FeedInput(in[1], options.stdin_text);

  ProcessResult result;
  CollectOutput(out[0], err[0], pid, options.timeout_ms, &result);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace vxfer::testing
