// Running outside tools from tests.
#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace vxfer::testing {

// Runs a command line through the shell and collects its standard output, with helpers that quote
// arguments for such a command and show bytes as hexadecimal. The output is read to its end before
// the pipe is closed, which is also when the exit status becomes known. The status is -1 when the
// pipe could not be opened or the shell did not exit normally.
std::string RunShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = ::pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::string Hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  // Unsigned, so that the shift yields an index from 0 to 15 for bytes above 127 too; 0x9C gives
  // "9c".
  const auto* p = static_cast<const unsigned char*>(data);
  std::string s;
  for (std::size_t i = 0; i < size; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

}  // namespace vxfer::testing
