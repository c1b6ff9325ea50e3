// The numbered volume files of a transfer.
#include "net/volume_files.h"

#include <unistd.h>

#include "run/run_context.h"
#include "util/decimal.h"

namespace vxfer {

std::string VolumeFilePath(const RunContext& ctx, int volume) {
  std::string path = ctx.paths.volume_file;
  if (ctx.paths.volume_digits + 4 <= path.size()) {
    FormatDecimal(std::span<char>(path.data() + ctx.paths.volume_digits, 4), volume, nullptr, 4);
  }
  return path;
}

void SetVolumeDigits(RunContext& ctx, int volume) {
  ctx.paths.volume_file = VolumeFilePath(ctx, volume);
}

void DeleteVolumeFiles(RunContext& ctx) {
  for (int i = 1; i <= ctx.transfer.volume_count; ++i) {
    SetVolumeDigits(ctx, i);
    ::unlink(ctx.paths.volume_file.c_str());
  }
}

}  // namespace vxfer
