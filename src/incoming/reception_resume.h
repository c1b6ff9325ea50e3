// The resume base of a reception: the file that lets an interrupted reception (R -R) go on from
// the next volume, with the volumes received and checked so far.
#pragma once

#include "run/resumption.h"

namespace vxfer {

struct RunContext;

// With -R, reads the resume base file (ctx.paths.resume_base_file): its first line must be exactly
// 41 decimal digits ended by a line break (LF or CR LF), of the kind '3' with the protocol number
// of volume header offset 26 (transaction 35), and the lines that follow must record the volumes
// before the next one (ReadReceptionRecord) with the volume size this run asks for
// (ctx.settings.volume_limit), restored into ctx.transfer.reception. Restores the transfer as
// RestoreResumedTransfer says. Sets the result message on kResumeBaseInvalid.
[[nodiscard]] int CheckReceptionResumeBase(RunContext& ctx);

}  // namespace vxfer
