// The end of a run: elapsed time, result message, and the closing wait for a key.
#pragma once

#include <string>

#include "platform/clock.h"

namespace vxfer {

struct RunContext;

// Milliseconds from start to end, both in UTC: hours, minutes and seconds are subtracted field
// by field, and a different day of the month adds one day (one midnight crossing).
[[nodiscard]] long ElapsedMilliseconds(const platform::UtcTime& start,
                                       const platform::UtcTime& end);

// ">> Processado em S.mmm segundo." with "segundos" from 2000 milliseconds on.
[[nodiscard]] std::string ElapsedLine(long milliseconds);

// How the run reached its end.
enum class EndingKind {
  kRoutineEnded,    // a routine ran, or identification or start-up failed
  kHelpShown,       // a usage error already answered with help
};

// Ends the run: the elapsed-time line (exit code 0), help for routine H after a failed start-up,
// the result message (log, and message file or console; not for a successful C), then with -X
// "Retorno = <code>. Tecle algo para encerrar." or, when prompted for the arguments, "Tecle algo
// para encerrar." and a wait for one key. Returns the exit code unchanged.
[[nodiscard]] int EndRun(RunContext& ctx, int exit_code, EndingKind kind);

}  // namespace vxfer
