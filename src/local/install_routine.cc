// Placeholder until this routine lands: reports that it is not available in this build.
#include "local/install_routine.h"

#include "app/routine_unavailable.h"
#include "app/run_context.h"

namespace vxfer {

int RunInstall(RunContext& ctx) { return RoutineUnavailable(ctx, 'I'); }

}  // namespace vxfer
