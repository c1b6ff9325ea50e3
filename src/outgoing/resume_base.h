// The resume base of a send: the one-line file that lets an interrupted send (E -R) go on from
// the next volume.
#pragma once

#include "run/resumption.h"

namespace vxfer {

struct RunContext;

// With -R, reads the resume base file (ctx.paths.resume_base_file): its first line must be exactly
// 41 decimal digits ended by a line break (LF or CR LF), of the kind '1' (transaction 2) or '2'
// (transaction 10). Restores the transfer as RestoreResumedTransfer says. Sets the result message
// on kResumeBaseInvalid.
[[nodiscard]] int CheckResumeBase(RunContext& ctx);

}  // namespace vxfer
