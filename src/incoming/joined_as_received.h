// A reception in plain volumes joined as it arrives: each block of volume N goes to the volume
// file and, at the same place it will have in the received file, to the temporary beside the
// target, in the run that receives the volumes from the first on. The last volume then finds
// the file joined and only flushes it, where it would otherwise read every volume file back (a
// gigabyte read, digested and written again after the transfer). A run that begins later (a
// resume) or loses the thread (a volume out of order, a write refused) gives the joining up and
// joins from the volume files as before: nothing of what a resume keeps depends on it. A volume
// begun again after a broken session (the same volume, the same size) is written again at the
// same place.
#pragma once

#include <memory>

#include "incoming/reception_stream.h"

namespace vxfer {

struct RunContext;

// The stream into the temporary for volume ctx.transfer.current_volume, at the end of what is
// joined so far, or null when this volume is not joined as it arrives. `piece`: the bytes
// handed over at a time (the rule of platform/direct_io.h); `behind`: written by a thread of
// the stream's own.
std::unique_ptr<ReceptionStream> JoinAsReceived(RunContext& ctx, std::size_t piece, bool behind);

// The volume whose blocks went to `stream` is complete: `sound` when its digest matched and it
// is kept. A sound volume becomes part of the joined file; one that is not, or a stream that
// failed, gives the joining up (a rare path: the volume files are joined at the end instead).
void EndJoinedVolume(RunContext& ctx, std::unique_ptr<ReceptionStream> stream, bool sound);

// True when the temporary already held volumes 1 to `volume_count` joined as they arrived: it
// is then flushed to the disk with its folder entry and closed, or, when that fails, removed
// with *error set to the errno value. False when the volume files must be joined.
bool FinishJoinedAsReceived(RunContext& ctx, int volume_count, int* error);

// Ends a joining in progress and removes its temporary: the run did not receive the file.
void GiveUpJoining(RunContext& ctx);

}  // namespace vxfer
