// The system calls a client run made, as strace wrote them (one call a line, descriptors shown
// with their paths), for tests that check the order in which files reach the disk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/install_folder.h"
#include "support/process_runner.h"

namespace vxfer::testing {

class CallTrace {
 public:
  // Runs the installed client with `args` in its work folder under strace, which writes the
  // calls named in `calls` (strace's -e trace= list) to "calls.txt" there. False, with why in
  // *skip, when strace is missing or this machine forbids tracing; the run's result is in
  // result().
  bool RunClient(const InstallFolder& install, const std::string& calls,
                 const std::vector<std::string>& args, std::string* skip);

  const ProcessResult& result() const { return result_; }
  const std::string& text() const { return text_; }
  // The position of the first call (from `from` on) whose line holds every one of `parts`, or
  // none() when there is no such call.
  std::size_t Find(const std::vector<std::string>& parts, std::size_t from = 0) const;
  // The position of the last call whose line holds `part`, or none().
  std::size_t FindLast(const std::string& part) const;
  std::size_t none() const { return calls_.size(); }

 private:
  ProcessResult result_;
  std::string text_;
  std::vector<std::string> calls_;
};

}  // namespace vxfer::testing
