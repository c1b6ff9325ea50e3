// Routine T: the choice of the test by its options, and the password expiry note.
#pragma once

#include <cstdint>

namespace vxfer {

struct RunContext;

// Chooses the test transaction from -R, -C, -T, -U, -V, -S (the first given, in this order)
// and checks the file argument. kPreparationReady (-1), 5 when no test option is given (a usage
// error), or 3 with "Arquivo inválido ou informado erroneamente.".
[[nodiscard]] int ApplyTestOptions(RunContext& ctx);

// After a successful -T or -U test with -D: the password expiry note from the reply's date and
// the limit in days (the leading number of -D, or the reply's digit when that is not above 0).
// Sets ctx.transfer.expiry_note and returns the exit code: 1 when the year is past 2099 or the
// days left exceed the limit, otherwise 0. A reply date that is not a date gives no note and
// returns exit_without_date.
[[nodiscard]] int ComputePasswordExpiry(RunContext& ctx, std::int64_t now_seconds,
                                        int exit_without_date);

}  // namespace vxfer
