// The resume base: the one-line file that lets an interrupted send (E -R) or reception (R with
// -R) go on from the next volume.
#pragma once

#include "run/resume_text.h"

namespace vxfer {

struct RunContext;

// Results of CheckResumeBase.
inline constexpr int kResumeBaseNotAsked = -1;  // -R not given: nothing done
inline constexpr int kResumeBaseValid = 0;      // valid: the transfer state has been restored
inline constexpr int kResumeBaseInvalid = 3;    // missing, malformed or of the other direction

// With -R, reads the resume base file (ctx.paths.resume_base_file): its first line must be exactly
// 41 decimal digits ended by a line break (LF or CR LF). For routine R the kind must be '3' and
// the protocol number must equal volume header offset 26 (transaction 35), and the lines that
// follow must record the volumes before the next one (ReadReceptionRecord) with the volume size
// this run asks for (ctx.settings.volume_limit), restored into ctx.transfer.reception; for E the
// kind must be
// '1' (transaction 2) or '2' (transaction 10). Restores the current volume number, the volume
// count, the input file size, the payload total, the resume base text, the document transaction
// (the protocol number) and the resume state 2. Sets the result message on kResumeBaseInvalid.
[[nodiscard]] int CheckResumeBase(RunContext& ctx);

}  // namespace vxfer
