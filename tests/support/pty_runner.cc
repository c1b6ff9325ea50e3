// Programs on a pseudo-terminal.
#include "support/pty_runner.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace vxfer::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Zero or negative once the deadline is reached; fractions are cut off, so 0.9 ms left counts as
// 0.
long MillisLeft(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace

std::unique_ptr<PtyProcess> PtyProcess::Start(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::string& working_dir) {
  // Capturing by reference is enough: the body runs in the forked child's copy of this stack,
  // before the call returns there.
  return StartFunction([&]() -> int {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    // execve replaces the whole environment, so the program sees these five variables and nothing
    // of the test's own.
    std::string env_texts[] = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "TZ=UTC",
                               "TERM=dumb"};
    char* envp[] = {env_texts[0].data(), env_texts[1].data(), env_texts[2].data(),
                    env_texts[3].data(), env_texts[4].data(), nullptr};
    if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) return 126;
    ::execve(program.c_str(), argv.data(), envp);
    // Reached only when execve fails; 126 and 127 are the codes a shell uses for a command it
    // cannot run or find.
    return 127;
  });
}

std::unique_ptr<PtyProcess> PtyProcess::StartFunction(const std::function<int()>& body) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    const int code = body();
    // _exit skips the exit handlers inherited from the test, and with them the flush of stdio, so
    // the flush is done by hand first.
    std::fflush(nullptr);
    _exit(code);
  }
  return std::unique_ptr<PtyProcess>(new PtyProcess(pid, master));
}

PtyProcess::~PtyProcess() {
  // After the child has been reaped its pid may belong to another process, so it is signalled only
  // before that.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::close(master_);
}

bool PtyProcess::ReadSome(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  const int rc = ::poll(&p, 1, timeout_ms);
  if (rc <= 0) return true;  // nothing yet (or interrupted): not the end
  char chunk[4096];
  const ssize_t n = ::read(master_, chunk, sizeof chunk);
  if (n > 0) {
    output_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  // EIO once the child's side is closed by all its holders.
  return n < 0 && errno == EINTR;
}

// Searches the whole of output_ after each read, so a text split across two reads, or received
// before the call, is found.
bool PtyProcess::WaitFor(std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (output_.find(text) == std::string::npos) {
    const long left = MillisLeft(deadline);
    if (left <= 0) return false;
    if (!ReadSome(static_cast<int>(left))) return output_.find(text) != std::string::npos;
  }
  return true;
}

void PtyProcess::Send(std::string_view keys) {
  [[maybe_unused]] const ssize_t n = ::write(master_, keys.data(), keys.size());
}

// Reading first keeps a talkative child from blocking on a full terminal. The status goes to
// status_, because waitpid hands it out once and a later Wait() needs it.
bool PtyProcess::Running() {
  ReadSome(0);
  if (reaped_) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

int PtyProcess::Wait(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = status_;
  for (;;) {
    if (reaped_) break;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    const long left = MillisLeft(deadline);
    if (left <= 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      return -1;
    }
    // Slices of at most 50 ms let the loop notice the exit of a silent child soon, while still
    // draining its output.
    ReadSome(static_cast<int>(std::min<long>(left, 50)));
  }
  reaped_ = true;
  // The terminal may still hold output after the exit; this reads until the end or until nothing
  // more is ready.
  while (ReadSome(20)) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vxfer::testing
