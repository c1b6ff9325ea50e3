// The guard that keeps a send away from a file another process is still writing or holding.
#pragma once

#include <string>

namespace vxfer {

struct RunContext;

// Results of ProbeExclusiveAccess.
inline constexpr int kAccessFree = 0;  // opened alone (and closed again at once)
inline constexpr int kAccessHeld =
    1;  // another process holds a lock on it or has it open for writing
inline constexpr int kAccessFailed = 2;  // the open failed for another reason

// Opens `path` for reading and makes sure no other process holds it. On kAccessHeld the result
// message is "Arquivo %s já está sendo acessado."; on kAccessFailed "Erro %d na abertura
// exclusiva do arquivo %s." with the file-error cause (platform::FileErrorCause).
[[nodiscard]] int ProbeExclusiveAccess(RunContext& ctx, const std::string& path);

}  // namespace vxfer
