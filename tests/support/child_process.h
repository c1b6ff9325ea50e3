// The one way the tests start a child process: fork, then the child's streams, session and
// folder set up, then exec. Runners that wait for the child, servers left running and clients
// the test kills all start theirs here.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vxfer::testing {

struct ChildSpec {
  std::string program;
  std::vector<std::string> args;                        // after the program's own name
  std::string working_dir;                              // empty: this process's
  std::optional<std::vector<std::string>> environment;  // none: this process's
  int stdin_fd = -1;                                    // each -1: this process's stream
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool new_session = false;  // setsid: no controlling terminal, and a process group to kill
};

// Starts the child and returns its pid; throws when fork fails. A child that cannot enter its
// working folder exits with 126, one whose program cannot be executed with 127.
pid_t StartChild(const ChildSpec& child);

}  // namespace vxfer::testing
