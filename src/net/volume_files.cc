// The numbered volume files of a transfer.
#include "net/volume_files.h"

#include <unistd.h>

#include "run/run_context.h"
#include "run/work_paths.h"

namespace vxfer {

std::string VolumeFilePath(const RunContext& ctx, int volume) {
  std::string path = ctx.paths.volume_file;
  WriteVolumeDigits(path, ctx.paths.volume_digits, volume);
  return path;
}

void SetVolumeDigits(RunContext& ctx, int volume) {
  WriteVolumeDigits(ctx.paths.volume_file, ctx.paths.volume_digits, volume);
}

void DeleteVolumeFiles(RunContext& ctx) {
  for (int i = 1; i <= ctx.transfer.volume_count; ++i) {
    // Each pass rewrites ctx.paths.volume_file itself, so afterwards it names the last volume;
    // with a count of 0 the loop does not run and the path stays as it was.
    SetVolumeDigits(ctx, i);
    ::unlink(ctx.paths.volume_file.c_str());
  }
}

}  // namespace vxfer
