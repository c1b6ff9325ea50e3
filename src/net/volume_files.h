// The numbered volume files of a transfer: "<name>.NNNN.tmc", the four digits selecting the
// volume.
#pragma once

#include <string>

namespace vxfer {

struct RunContext;

// ctx.paths.volume_file with its four volume digits set to `volume`.
std::string VolumeFilePath(const RunContext& ctx, int volume);

// Writes the volume number into the volume digits of ctx.paths.volume_file.
void SetVolumeDigits(RunContext& ctx, int volume);

// Deletes volume files 1 to the volume count; missing files are ignored.
void DeleteVolumeFiles(RunContext& ctx);

}  // namespace vxfer
