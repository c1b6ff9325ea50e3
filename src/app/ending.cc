// The end of a run.
#include "app/ending.h"

#include <array>
#include <cstdio>

#include "app/help.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

// Closes a run: EndRun reports the elapsed time and the result, then FinalWait may hold the
// console until a key is pressed. When help has already answered the run, the reports are skipped
// but the wait still applies. The exit code passes through untouched.
constexpr long kSecondsPerDay = 86400;
constexpr long kPluralFrom = 2000;

// With both flags set the trace text wins, since it also carries the exit code.
void FinalWait(RunContext& ctx, int exit_code) {
  if (!ctx.Flag(kFlagTrace) && !ctx.Flag(kFlagPrompted)) return;
  if (ctx.Flag(kFlagTrace)) {
    ctx.result.Set("Retorno = %d. Tecle algo para encerrar.", exit_code);
  } else {
    ctx.result.SetText("Tecle algo para encerrar.");
  }
  std::array<char, 4> key{};
  // Any key ends the run; without a terminal the wait returns at once.
  (void)ctx.output.PromptAnswer(ctx.result.view(), key, kPromptSingleKey, 1, nullptr, 0);
}

}  // namespace

// Single fields may go negative and the sum evens them out: 23:59:59.900 to 00:00:00.100 gives
// -86399 + 86400 = 1 second, then 1000 - 800 = 200 ms.
long ElapsedMilliseconds(const platform::UtcTime& start, const platform::UtcTime& end) {
  const long day = start.day != end.day ? kSecondsPerDay : 0;
  const long seconds =
      (static_cast<long>(end.hour - start.hour) * 60 + (end.minute - start.minute)) * 60 +
      (end.second - start.second) + day;
  return seconds * 1000 + (end.millisecond - start.millisecond);
}

std::string ElapsedLine(long milliseconds) {
  // A clock set back during the run would give a negative time; show it as none.
  if (milliseconds < 0) milliseconds = 0;
  std::array<char, 96> line{};
  // The remainder is padded to three digits, so 1050 ms prints as 1.050 and not 1.50.
  std::snprintf(line.data(), line.size(), ">> Processado em %ld.%03ld segundo%s.",
                milliseconds / 1000, milliseconds % 1000,
                milliseconds > kPluralFrom - 1 ? "s" : "");
  return line.data();
}

int EndRun(RunContext& ctx, int exit_code, EndingKind kind) {
  if (kind == EndingKind::kRoutineEnded) {
    if (exit_code == kExitSuccess) {
      ctx.output.WriteMessage(kMsgConsole,
                              ElapsedLine(ElapsedMilliseconds(ctx.start_time, platform::NowUtc())));
    }
    if (ctx.options.routine_letter == 'H') {
      ShowHelp(ctx);
    } else if (!(exit_code == kExitSuccess && ctx.options.routine_letter == 'C')) {
      ctx.output.WriteMessage(kMsgFinal, ctx.result.view());
    }
  }
  // Has to come after the result message is written, because the wait puts its own prompt into
  // ctx.result.
  FinalWait(ctx, exit_code);
  return exit_code;
}

}  // namespace vxfer
