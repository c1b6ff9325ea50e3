// Runs a program as a child process without a controlling terminal, with its standard streams
// captured, in a given working folder and under a time limit.
#pragma once

#include <string>
#include <vector>

namespace vxfer::testing {

struct ProcessOptions {
  std::string working_dir;               // empty: the test's own
  std::string stdin_text;                // written to the child's standard input, then closed
  int timeout_ms = 30000;                // the child (and its group) is killed after this
  std::vector<std::string> environment;  // added to LANG=C.UTF-8, PATH and TZ
};

struct ProcessResult {
  int exit_code = -1;     // -1 when killed by a signal or the time limit
  bool timed_out = false;
  std::string out;        // standard output, as written (UTF-8 for VXFERCL under C.UTF-8)
  std::string err;        // standard error
};

// Starts `program` with `args` in a new session (setsid: no controlling terminal) and waits for
// it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

}  // namespace vxfer::testing
