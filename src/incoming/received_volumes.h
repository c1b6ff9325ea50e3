// The received file and its volumes: the joining of plain volumes after the last one into the
// temporary beside the target, and the one publication of a finished file under its name.
#pragma once

#include <string>

namespace vxfer {

struct RunContext;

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
// The same with the volume count the server announced for this reception.
int JoinReceivedVolumes(RunContext& ctx, int volume_count);

// Gives the finished `temporary` the name `target` in one step, and flushes the folder. False
// with errno set (the temporary is then removed).
[[nodiscard]] bool PublishInPlace(const std::string& temporary, const std::string& target);

// After the server's answer to the last volume: the ready temporary takes the target's name and
// the folder is flushed. True when there was nothing to publish or it is published; false with
// the result message set and errno kept (the temporary removed, the volume files and the resume
// base kept).
[[nodiscard]] bool PublishReceivedFile(RunContext& ctx);

}  // namespace vxfer
