// Looking up outside tools on the PATH.
#include "support/command_lookup.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace vxfer::testing {

// Tries the PATH folders in order until one holds an executable of that name; an unset PATH means
// /usr/bin and /bin, an empty entry the current folder.
bool HaveCommand(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (::access(((dir.empty() ? "." : dir) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace vxfer::testing
