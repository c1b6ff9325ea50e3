// The work files of a transfer and their one home for removal: the numbered volume files
// "<name>.NNNN.tmc" (the four digits selecting the volume), the temporary beside a reception's
// target, and what goes once the server has confirmed the last volume.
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

// The temporary file beside `target` into which it is restored or joined; it takes the target's
// name only when complete.
std::string ReceptionTemporary(const std::string& target);

// Removes the temporary beside `target` (a restoring or joining that did not complete).
void RemoveReceptionTemporary(const std::string& target);

// Removes the current volume's file (ctx.paths.volume_file as its digits stand): a volume that
// served only its restoring.
void RemoveCurrentVolumeFile(const RunContext& ctx);

// A reception that did not end well: a temporary made ready for the target is removed, so that
// nothing half-confirmed is left; what a resume needs stays.
void DiscardReceivedFile(RunContext& ctx);

// After the server accepted the last volume: the work files that served the resumption go, the
// resume base first, so that an interruption in between never leaves a base naming volume files
// that are gone. A reception's plain volumes stay until this point, not only until their
// joining: when the server's answer to the last volume is lost, -R receives that volume again
// and joins the file anew.
void RemoveTransferWorkFiles(RunContext& ctx);

}  // namespace vxfer
