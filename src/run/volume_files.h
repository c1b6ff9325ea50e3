// The numbered volume files of a transfer, sends and receptions alike: "<name>.NNNN.tmc", the
// four digits selecting the volume, and their removal.
#pragma once

#include <string>

namespace vxfer {

struct RunContext;

// ctx.paths.volume_file with its four volume digits set to `volume`.
std::string VolumeFilePath(const RunContext& ctx, int volume);

// Writes the volume number into the volume digits of ctx.paths.volume_file.
void SetVolumeDigits(RunContext& ctx, int volume);

// Removes the file of one volume; a missing file is no fault.
void RemoveVolumeFile(const RunContext& ctx, int volume);

// Removes volume files 1 to the volume count; missing files are ignored.
void RemoveVolumeFiles(RunContext& ctx);

// Removes the current volume's file (ctx.paths.volume_file as its digits stand): a volume that
// served only its restoring.
void RemoveCurrentVolumeFile(const RunContext& ctx);

}  // namespace vxfer
