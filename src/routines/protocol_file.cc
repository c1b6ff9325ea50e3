// The protocol number file.
#include "routines/protocol_file.h"

#include <string>

#include "platform/file_io.h"
#include "run/run_context.h"

namespace vxfer {

bool WriteProtocolFile(const RunContext& ctx, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  return platform::ReplaceFile(ctx.paths.protocol_file, line, 0644, nullptr);
}

}  // namespace vxfer
