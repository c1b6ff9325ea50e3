// The outcome of a routine whose code is not part of this build.
#pragma once

namespace vxfer {

struct RunContext;

// Sets "Rotina X não disponível nesta versão." and returns exit code 2.
[[nodiscard]] int RoutineUnavailable(RunContext& ctx, char letter);

}  // namespace vxfer
