// The program's identity from its executable's path and the compiled-in version.
#include "util/program_identity.h"

#ifndef VXFER_VERSION_TEXT
#define VXFER_VERSION_TEXT "1.0.0.0"
#endif

namespace vxfer {

// Only a dot exactly four from the end counts, and n > 4 keeps a bare ".exe" whole. The search for
// '/' rejects a dot in a folder name, as in "a/b.c/d".
std::string BaseNameOf(const std::string& file_name) {
  const std::size_t n = file_name.size();
  if (n > 4 && file_name[n - 4] == '.' && file_name.find('/', n - 4) == std::string::npos) {
    return file_name.substr(0, n - 4);
  }
  return file_name;
}

int QueryProgramIdentity(ProgramIdentityInfo& info, const char* path, char separator) {
  info.full_path = path != nullptr ? path : "";
  const auto slash = info.full_path.rfind(separator);
  // Empty both for a path without a separator and for one directly in the root, such as "/prog".
  info.directory = slash == std::string::npos ? std::string() : info.full_path.substr(0, slash);
  info.base_name =
      BaseNameOf(slash == std::string::npos ? info.full_path : info.full_path.substr(slash + 1));
  info.version = VXFER_VERSION_TEXT;
  return 1;
}

}  // namespace vxfer
