// What both directions do with a resume base when -R asks to go on: the base's first line read,
// and the facts it holds restored into the transfer.
#pragma once

#include "run/resume_text.h"

namespace vxfer {

struct RunContext;

// Results of reading and checking a resume base.
inline constexpr int kResumeBaseNotAsked = -1;  // -R not given: nothing done
inline constexpr int kResumeBaseValid = 0;      // valid: the transfer state has been restored
inline constexpr int kResumeBaseInvalid = 3;    // missing, malformed or of the other direction

// With -R, reads the first line of the resume base file (ctx.paths.resume_base_file) into *text:
// kResumeBaseValid, kResumeBaseNotAsked without -R, or kResumeBaseInvalid with the result
// message set when the line is not exactly 41 decimal digits ended by LF or CR LF.
[[nodiscard]] int ReadResumeBase(RunContext& ctx, ResumeText* text);

// Restores the current volume number, the volume count, the input file size, the payload total,
// the resume base text, the document transaction (the protocol number) and the resume state 2.
void RestoreResumedTransfer(RunContext& ctx, const ResumeFacts& facts, const ResumeText& text);

}  // namespace vxfer
