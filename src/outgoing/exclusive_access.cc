// The exclusive-access probe of a file about to be sent.
#include "outgoing/exclusive_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_access.h"
#include "platform/file_io.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {

int ProbeExclusiveAccess(RunContext& ctx, const std::string& path) {
  // Without O_NONBLOCK a FIFO would wait here for a writer.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  int error = file.valid() ? 0 : errno;
  if (error == 0) {
    // A folder opens for reading here; an exclusive open of one fails.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
      error = errno;
    } else if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
    }
  }
  if (error != 0) {
    ctx.result.Set("Erro %d na abertura exclusiva do arquivo %s."_cp,
                   platform::FileErrorCause(error), path.c_str());
    return kAccessFailed;
  }
  if (platform::HeldByAnotherProcess(file.get())) {
    ctx.result.Set("Arquivo %s já está sendo acessado."_cp, path.c_str());
    return kAccessHeld;
  }
  return kAccessFree;
}

}  // namespace vxfer
