// A reception's own work file: the temporary beside its target, and its removal. (The numbered
// volume files, which sends share, are in run/volume_files.h.)
#pragma once

#include <string>

namespace vxfer {

struct RunContext;

// The temporary file beside `target` into which it is restored or joined; it takes the target's
// name only when complete.
std::string ReceptionTemporary(const std::string& target);

// Removes the temporary beside `target` (a restoring or joining that did not complete).
void RemoveReceptionTemporary(const std::string& target);

// A reception that did not end well: a temporary made ready for the target is removed, so that
// nothing half-confirmed is left; what a resume needs stays.
void DiscardReceivedFile(RunContext& ctx);

}  // namespace vxfer
