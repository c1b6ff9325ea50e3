// Running a client under strace and finding calls in what it wrote.
#include "support/call_trace.h"

#include <unistd.h>

#include <algorithm>

#include "support/e2e_helpers.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

bool CallTrace::RunClient(const InstallFolder& install, const std::string& calls,
                          const std::vector<std::string>& args, std::string* skip) {
  // Looked up where a system installs it, not on a PATH a test may have changed.
  std::string strace;
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (strace.empty() && ::access((std::string(folder) + "strace").c_str(), X_OK) == 0) {
      strace = std::string(folder) + "strace";
    }
  }
  if (strace.empty()) {
    *skip = "strace is not installed";
    return false;
  }
  const std::string trace_file = install.WorkFile("calls.txt");
  std::vector<std::string> traced{
      "-f", "-qq", "-y", "-o", trace_file, "-e", "trace=" + calls, install.exe()};
  traced.insert(traced.end(), args.begin(), args.end());
  ProcessOptions options;
  options.working_dir = install.work_dir();
  options.timeout_ms = 60000;
  result_ = RunProcess(strace, traced, options);
  // A container that forbids tracing says so on strace's standard error.
  if (result_.exit_code != 0 && result_.err.find("ptrace") != std::string::npos) {
    *skip = result_.err;
    return false;
  }
  text_ = ReadFile(trace_file);
  calls_ = Lines(text_);
  return true;
}

std::size_t CallTrace::Find(const std::vector<std::string>& parts, std::size_t from) const {
  for (std::size_t i = from; i < calls_.size(); ++i) {
    if (std::all_of(parts.begin(), parts.end(),
                    [&](const std::string& p) { return calls_[i].find(p) != std::string::npos; })) {
      return i;
    }
  }
  return none();
}

std::size_t CallTrace::FindLast(const std::string& part) const {
  for (std::size_t i = calls_.size(); i > 0; --i) {
    if (calls_[i - 1].find(part) != std::string::npos) return i - 1;
  }
  return none();
}

}  // namespace vxfer::testing
