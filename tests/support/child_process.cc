// Starting a child process.
#include "support/child_process.h"

#include <unistd.h>

#include <stdexcept>

namespace vxfer::testing {
namespace {

// The NULL-ended array of C strings over `texts`, built before the fork (the child only calls
// what is safe after one).
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

pid_t StartChild(const ChildSpec& child) {
  std::vector<std::string> argv_texts{child.program};
  argv_texts.insert(argv_texts.end(), child.args.begin(), child.args.end());
  std::vector<std::string> env_texts = child.environment.value_or(std::vector<std::string>{});
  std::vector<char*> argv = CStrings(argv_texts);
  std::vector<char*> envp = CStrings(env_texts);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;
  if (child.new_session) ::setsid();
  if (child.stdin_fd >= 0) ::dup2(child.stdin_fd, STDIN_FILENO);
  if (child.stdout_fd >= 0) ::dup2(child.stdout_fd, STDOUT_FILENO);
  if (child.stderr_fd >= 0) ::dup2(child.stderr_fd, STDERR_FILENO);
  if (!child.working_dir.empty() && ::chdir(child.working_dir.c_str()) != 0) ::_exit(126);
  if (child.environment) {
    ::execve(child.program.c_str(), argv.data(), envp.data());
  } else {
    ::execv(child.program.c_str(), argv.data());
  }
  ::_exit(127);
}

}  // namespace vxfer::testing
