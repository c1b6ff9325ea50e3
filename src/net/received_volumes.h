// The received file and its volumes: the temporary beside the target into which a reception is
// restored or joined, and the joining of plain volumes after the last one.
#pragma once

#include <string>

namespace vxfer {

struct RunContext;

// The temporary file beside `target` into which it is restored or joined; it takes the target's
// name only when complete.
std::string ReceptionTemporary(const std::string& target);

// After the last volume of a reception without compression: joins volume files 1 to the volume
// count, in order, into the temporary beside the target file, each volume checked first against
// what was received for it (ctx.transfer.reception: its size and the server's digest), then
// flushes the temporary and its folder to the disk and marks it ready (received_file_ready): it
// takes the target's name only when the server has answered (PublishReceivedFile). The volume
// files stay: the session loop removes them once the server has confirmed the last volume, so
// that a reception whose confirmation was lost can still be resumed. With -X shows the progress
// "%04d/%012lld" and lets the operator interrupt at a key press. Returns 1 when there was nothing
// to join or the temporary is complete; 0 on failure or interruption, with the result message
// set: the temporary is then removed and the volume files (and an older file of the target's
// name) stay.
int JoinReceivedVolumes(RunContext& ctx);

// After the server's answer to the last volume: the ready temporary takes the target's name and
// the folder is flushed. True when there was nothing to publish or it is published; false with
// the result message set and errno kept (the temporary removed, the volume files and the resume
// base kept).
[[nodiscard]] bool PublishReceivedFile(RunContext& ctx);

// A reception that did not end well: a temporary made ready for the target is removed, so that
// nothing half-confirmed is left; what a resume needs stays.
void DiscardReceivedFile(RunContext& ctx);

}  // namespace vxfer
