// Placeholder until operator identification lands: identification is not available.
#include "routines/logon.h"

#include "app/routine_unavailable.h"
#include "app/run_context.h"

namespace vxfer {

int IdentifyOperator(RunContext& ctx, int /*mode*/) {
  RoutineUnavailable(ctx, ctx.options.routine_letter);
  return 0;
}

}  // namespace vxfer
