// The protocol number file.
#include "routines/protocol_file.h"

#include <cstdio>
#include <string>

#include "platform/file_io.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {

int WriteProtocolFile(const RunContext& ctx, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // A script that reads the file after a failed write must not find an earlier run's number.
  return platform::ReplaceOrClearFile(ctx.paths.protocol_file, line, 0644);
}

void NoteProtocolFileError(RunContext& ctx, int error) {
  char note[ResultMessage::kCapacity + 1];
  std::snprintf(note, sizeof note, " Erro %d na gravação do arquivo de protocolo %s."_cp, error,
                ctx.paths.protocol_file.c_str());
  ctx.result.Append(note);
}

}  // namespace vxfer
