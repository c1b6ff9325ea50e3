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
// count, in order, into the temporary beside the target file, and then renames it to the target.
// The volume files stay: the session loop removes them once the server has confirmed the last
// volume, so that a reception whose confirmation was lost can still be resumed. With -X shows the
// progress "%04d/%012lld" and lets the operator interrupt at a key press. Returns 1 when there was
// nothing to join or the target is complete; 0 on failure or interruption, with the result message
// set: the temporary is then removed and the volume files (and an older file of the target's name)
// stay.
int JoinReceivedVolumes(RunContext& ctx);

}  // namespace vxfer
