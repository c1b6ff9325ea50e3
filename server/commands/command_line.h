// The command line of each vxfer-server command, read through CLI11: --help per command,
// "--name value" and "--name=value", and errors that name the command and its help.
#pragma once

#include <CLI/CLI.hpp>

namespace vxfer::server {

// The exit code of a command whose arguments are refused.
inline constexpr int kExitUsage = 2;
// ParseCommandLine's answer when the command should go on and run.
inline constexpr int kRunCommand = -1;

// Parses argv (argv[0] is the command's name) into app. Returns kRunCommand when the command
// should run, 0 when help was asked for and printed on standard output, or kExitUsage after
// printing why the arguments are refused on standard error.
int ParseCommandLine(CLI::App& app, int argc, char** argv);

// A new command description named "vxfer-server <command>", with --help and sorted options.
void DescribeCommand(CLI::App& app, const char* command);

}  // namespace vxfer::server
