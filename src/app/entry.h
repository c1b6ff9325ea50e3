// The entry of a run: start-up, dispatch by routine letter, ending. Returns the exit code.
#pragma once

#include "app/dispatch.h"

namespace vxfer {

struct RunContext;

// What the entry takes from its surroundings; tests replace parts of it.
struct EntryEnvironment {
  const char* exe_path = nullptr;           // null: the running executable
  RoutineTable routines = DefaultRoutines();
};

// Runs one whole run in ctx (a fresh context; a keyboard already set is kept, otherwise the
// terminal's is opened). Returns the exit code 0..5.
[[nodiscard]] int RunEntry(RunContext& ctx, int argc, const char* const* argv,
                           const EntryEnvironment& env);

// Runs the program with the process's arguments in a fresh context.
[[nodiscard]] int RunProgram(int argc, char** argv);

}  // namespace vxfer
