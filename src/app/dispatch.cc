// Dispatch by routine letter and class.
#include "app/dispatch.h"

#include "app/help.h"
#include "local/install_routine.h"
#include "local/zip_routine.h"
#include "routines/logon.h"
#include "routines/server_routine.h"
#include "run/exit_codes.h"
#include "run/run_context.h"

namespace vxfer {
namespace {

// Turns the routine letter into calls through the RoutineTable and gathers the usage errors in one
// place. A routine reports misuse by returning kExitUsage, which Dispatch answers with help just
// as it does incomplete arguments. The help_shown flag then tells the caller that no result
// message is due.
DispatchResult UsageError(RunContext& ctx) {
  ShowHelp(ctx);
  return {kExitUsage, true};
}

// Runs after identification. The server class is decided before any letter is compared, and
// whatever no case claims falls through to kExitUsage.
int RunIdentifiedRoutine(RunContext& ctx, const RoutineTable& routines) {
  const char letter = ctx.options.routine_letter;
  if (ctx.options.routine_class == kClassServer) return routines.server(ctx);
  if (letter == 'I') return routines.install(ctx);
  // Routine C: the configuration was read (and re-enciphered in development mode) at start-up.
  if (letter == 'C' && ctx.Flag(kFlagDevelopment)) return kExitSuccess;
  return kExitUsage;
}

}  // namespace

RoutineTable DefaultRoutines() {
  return RoutineTable{IdentifyOperator, RunServerRoutine, RunInstall, RunZipRoutine};
}

DispatchResult Dispatch(RunContext& ctx, bool arguments_complete, const RoutineTable& routines) {
  const char letter = ctx.options.routine_letter;
  if (!arguments_complete || letter == '@' || letter == 'H') return UsageError(ctx);
  int exit_code = kExitSuccess;
  if (letter == 'Z') {
    exit_code = routines.zip(ctx);
  } else {
    const int mode = letter == 'L' ? kIdentifyForLogon : kIdentifyForOthers;
    // The failed identification has left its message in the context, so help_shown stays false and
    // the ending still writes it.
    if (routines.identify(ctx, mode) == 0) return {kExitRefused, false};
    exit_code = RunIdentifiedRoutine(ctx, routines);
  }
  if (exit_code == kExitUsage) return UsageError(ctx);
  return {exit_code, false};
}

}  // namespace vxfer
