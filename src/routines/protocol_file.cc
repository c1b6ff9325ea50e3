// The protocol number file.
#include "routines/protocol_file.h"

#include <cstdio>

#include "app/run_context.h"

namespace vxfer {

bool WriteProtocolFile(const RunContext& ctx, std::string_view text) {
  // Written whole to a new file, then renamed over the old one: a reader never sees half a line.
  const std::string& path = ctx.paths.protocol_file;
  const std::string temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  if (std::fclose(f) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace vxfer
