// The program's identity: where its executable lives, its base name and its version text.
#pragma once

#include <string>

namespace vxfer {

struct ProgramIdentityInfo {
  std::string version;    // the compiled-in version text, four dotted numbers
  std::string full_path;  // the executable's full path
  std::string directory;  // the path up to its last separator, without it
  std::string base_name;  // the last component without a trailing ".xxx" extension
};

// Fills info for the executable at `path` (an empty identity when path is null), whose folders
// are separated by `separator` (the system's). Returns nonzero when the version text was found
// (always, since it is compiled in).
int QueryProgramIdentity(ProgramIdentityInfo& info, const char* path, char separator = '/');

// The base name of a file name: without a trailing dot and three-letter extension when it has
// one ("VXFERCL.EXE" and "VXFERCL" both give "VXFERCL").
std::string BaseNameOf(const std::string& file_name);

}  // namespace vxfer
