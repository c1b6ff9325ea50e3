// Command argument reading.
#include "command_args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vxfer::server {

bool CommandArgs::Parse(int argc, char** argv, const std::vector<std::string>& names,
                        const std::vector<std::string>& repeatable, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      *error = "unexpected argument " + arg;
      return false;
    }
    const std::string name = arg.substr(2);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      *error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc) {
      *error = "option " + arg + " needs a value";
      return false;
    }
    const bool many = std::find(repeatable.begin(), repeatable.end(), name) != repeatable.end();
    if (!many && Has(name)) {
      *error = "option " + arg + " given twice";
      return false;
    }
    // The next argument is taken as the value whatever it looks like: "--file --x" stores "--x"
    // under file. The ++i keeps the loop from reading it again as a name.
    values_[name].push_back(argv[++i]);
  }
  return true;
}

std::string CommandArgs::Get(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second.front();
}

const std::vector<std::string>& CommandArgs::All(const std::string& name) const {
  // Static, so the reference returned for an absent name stays valid after the call.
  static const std::vector<std::string> kNone;
  const auto it = values_.find(name);
  return it == values_.end() ? kNone : it->second;
}

bool CommandArgs::GetInt(const std::string& name, long low, long high, long* value) const {
  if (!Has(name)) return false;
  const std::string text = Get(name);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
  // refused; empty text would leave end on the terminator, hence its own test. Overflow is told by
  // errno, which is why it is cleared first. On refusal *value keeps what it had.
  if (text.empty() || errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace vxfer::server
