// The numbered volume files of a transfer: their names and their removal.
#include "run/volume_files.h"

#include "platform/file_io.h"
#include "run/run_context.h"
#include "run/work_paths.h"

namespace vxfer {

// Builds volume file names by overwriting the four digits inside ctx.paths.volume_file, either in
// a copy (VolumeFilePath) or in the shared name itself (SetVolumeDigits), and deletes files by
// those names.
std::string VolumeFilePath(const RunContext& ctx, int volume) {
  std::string path = ctx.paths.volume_file;
  WriteVolumeDigits(path, ctx.paths.volume_digits, volume);
  return path;
}

void SetVolumeDigits(RunContext& ctx, int volume) {
  WriteVolumeDigits(ctx.paths.volume_file, ctx.paths.volume_digits, volume);
}

void RemoveVolumeFile(const RunContext& ctx, int volume) {
  (void)platform::RemoveFile(VolumeFilePath(ctx, volume));
}

// Leaves the shared name on the last volume: after a count of 3 its digits read 0003.
void RemoveVolumeFiles(RunContext& ctx) {
  for (int i = 1; i <= ctx.transfer.volume_count; ++i) {
    SetVolumeDigits(ctx, i);
    (void)platform::RemoveFile(ctx.paths.volume_file);
  }
}

void RemoveCurrentVolumeFile(const RunContext& ctx) {
  (void)platform::RemoveFile(ctx.paths.volume_file);
}

}  // namespace vxfer
