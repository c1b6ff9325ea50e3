// Placeholder until this routine lands: reports that it is not available in this build.
#include "routines/server_routine.h"

#include "app/routine_unavailable.h"
#include "app/run_context.h"

namespace vxfer {

int RunServerRoutine(RunContext& ctx) { return RoutineUnavailable(ctx, ctx.options.routine_letter); }

}  // namespace vxfer
