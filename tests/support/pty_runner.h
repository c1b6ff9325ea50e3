// Runs a program, or a function in a child process, on a pseudo-terminal that becomes its
// controlling terminal: the test reads what it writes, waits for a text and types keys.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vxfer::testing {

class PtyProcess {
 public:
  // Starts `program` with `args` in `working_dir` (empty: the test's own) under LANG=C.UTF-8.
  static std::unique_ptr<PtyProcess> Start(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::string& working_dir = {});
  // Runs `body` in a child process whose controlling terminal is the pseudo-terminal; its
  // return value is the child's exit code.
  static std::unique_ptr<PtyProcess> StartFunction(const std::function<int()>& body);

  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads output until it holds `text` (anywhere since the start); false after timeout_ms.
  bool WaitFor(std::string_view text, int timeout_ms = 10000);
  // Types keys on the terminal.
  void Send(std::string_view keys);
  // Reads the rest of the output and waits for the child; its exit code, or -1 when it had to
  // be killed after timeout_ms or ended by a signal.
  int Wait(int timeout_ms = 10000);
  // Whether the child is still running (reads what it wrote meanwhile).
  bool Running();
  // Everything the child wrote so far (the terminal turns "\n" into "\r\n").
  const std::string& output() const { return output_; }

 private:
  PtyProcess(pid_t pid, int master) : pid_(pid), master_(master) {}
  // Reads what is there within timeout_ms; false at the end of the output.
  bool ReadSome(int timeout_ms);

  pid_t pid_;
  int master_;
  bool reaped_ = false;
  int status_ = 0;
  std::string output_;
};

}  // namespace vxfer::testing
