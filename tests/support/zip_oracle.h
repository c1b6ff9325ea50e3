// Info-ZIP's zip and unzip commands as the outside oracle of the zip tests: what an archive
// holds according to them, and archives made by them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxfer::testing {

// One entry as `unzip -v` lists it.
struct OracleEntry {
  std::string name;
  std::uint64_t length = 0;
  std::string method;  // "Stored", "Defl:N", "Defl:X", ...
};

// The entries of `archive` in archive order (empty when unzip cannot read it).
std::vector<OracleEntry> OracleList(const std::string& archive);

// The exit status of `unzip -t` on the archive (0 when every entry tests good).
int OracleTest(const std::string& archive);

// One entry's data as `unzip -p` extracts it.
std::string OracleExtract(const std::string& archive, const std::string& entry);

// Runs `zip <options> <archive> <names...>` in `folder`; returns its exit status.
int OracleZip(const std::string& folder, const std::string& options, const std::string& archive,
              const std::vector<std::string>& names);

}  // namespace vxfer::testing
