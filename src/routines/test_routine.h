// Routine T: the choice of the test by its options, and the password expiry note.
#pragma once

#include <cstdint>

namespace vxfer {

struct RunContext;

// Chooses the test transaction from -R, -C, -T, -U, -V, -S (the first given, in this order)
// and checks the file argument. kPreparationReady (-1), 5 when no test option is given (a usage
// error), or 3 with "Arquivo inválido ou informado erroneamente.".
int ApplyTestOptions(RunContext& ctx);

// After a successful -T or -U test with -D: the password expiry note from the reply's date and
// the limit in days. Sets ctx.transfer.expiry_note and returns the exit code (0 or 1).
int ComputePasswordExpiry(RunContext& ctx, std::int64_t now_seconds);

}  // namespace vxfer
