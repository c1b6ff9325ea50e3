// The entry of a run: start-up, dispatch by routine letter, ending. Returns the exit code.
#pragma once

namespace vxfer {

struct RunContext;

// Runs the program with the process's arguments in a fresh context.
int RunProgram(int argc, char** argv);

}  // namespace vxfer
