// Placeholder entry until the command front end lands: prints the banner and exits.
#include "app/entry.h"

#include <cstdio>

#include "app/exit_codes.h"
#include "util/program_identity.h"

namespace vxfer {

int RunProgram(int /*argc*/, char** /*argv*/) {
  ProgramIdentityInfo info;
  QueryProgramIdentity(info);
  std::printf("\n%s - Vers\xC3\xA3o %s\n", info.base_name.c_str(), info.version.c_str());
  return kExitUsage;
}

}  // namespace vxfer
