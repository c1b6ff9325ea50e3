// Commands whose implementation lands with the server routines.
#include <cstdio>

#include "commands.h"

namespace vxfer::server {

int RunServeCommand(int, char**) {
  std::fputs("vxfer-server: run is not available in this build\n", stderr);
  return 1;
}

int RunOperatorCommand(int, char**) {
  std::fputs("vxfer-server: operator is not available in this build\n", stderr);
  return 1;
}

}  // namespace vxfer::server
