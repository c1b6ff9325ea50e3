// The outcome of a routine whose code is not part of this build.
#include "routines/routine_unavailable.h"

#include "run/exit_codes.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {

int RoutineUnavailable(RunContext& ctx, char letter) {
  ctx.result.Set("Rotina %c não disponível nesta versão."_cp, letter);
  return kExitFailure;
}

}  // namespace vxfer
