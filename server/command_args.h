// A small reader of "--name value" command arguments shared by the server's commands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vxfer::server {

class CommandArgs {
 public:
  // Reads argv[1..argc) as "--name value" pairs; names in `repeatable` may appear more than
  // once. False with a reason for an unknown name, a missing value or a repeated name.
  [[nodiscard]] bool Parse(int argc, char** argv, const std::vector<std::string>& names,
                           const std::vector<std::string>& repeatable, std::string* error);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The (first) value, or fallback.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& All(const std::string& name) const;
  // An integer value (decimal); false when absent or not a number within low..high.
  [[nodiscard]] bool GetInt(const std::string& name, long low, long high, long* value) const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

}  // namespace vxfer::server
