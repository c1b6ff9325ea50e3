// The exclusive-access probe of a file about to be sent.
#include "outgoing/exclusive_access.h"

#include "platform/file_access.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {

int ProbeExclusiveAccess(RunContext& ctx, const std::string& path) {
  const int cause = platform::ExclusiveOpenCause(path);
  if (cause == platform::kCauseSharingViolation) {
    ctx.result.Set("Arquivo %s já está sendo acessado."_cp, path.c_str());
    return kAccessHeld;
  }
  if (cause != 0) {
    ctx.result.Set("Erro %d na abertura exclusiva do arquivo %s."_cp, cause, path.c_str());
    return kAccessFailed;
  }
  return kAccessFree;
}

}  // namespace vxfer
