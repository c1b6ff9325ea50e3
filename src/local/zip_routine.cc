// Placeholder until this routine lands: reports that it is not available in this build.
#include "local/zip_routine.h"

#include "app/routine_unavailable.h"
#include "app/run_context.h"

namespace vxfer {

int RunZipRoutine(RunContext& ctx) { return RoutineUnavailable(ctx, 'Z'); }

}  // namespace vxfer
