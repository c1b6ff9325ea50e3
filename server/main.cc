// vxfer-server: the reference file-transfer server and its key and configuration tools.
#include <cstdio>
#include <string_view>

#include "commands/command_line.h"
#include "commands/commands.h"

namespace {

// Picks a command by the first argument and hands it the rest of the line, or answers --help,
// --version and wrong usage itself. One table feeds both the dispatch and the command list in the
// help text, so a new command needs only a new row. The CLI::App in main never runs a command; it
// sees only lines that do not begin with a known name.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"run", "serve clients until SIGTERM or SIGINT", vxfer::server::RunServeCommand},
    {"operator", "add or change an operator", vxfer::server::RunOperatorCommand},
    {"deliver", "place a file awaiting reception", vxfer::server::RunDeliverCommand},
    {"place-program", "place a program for routine D", vxfer::server::RunPlaceProgramCommand},
    {"place-config", "place the configuration for routine D -C",
     vxfer::server::RunPlaceConfigCommand},
    {"keygen", "make a new key pair", vxfer::server::RunKeygenCommand},
    {"encipher-config", "encipher a configuration file", vxfer::server::RunEncipherConfigCommand},
};

}  // namespace

int main(int argc, char** argv) {
  // A command name first: the command reads the rest of the line itself (and its own --help).
  if (argc >= 2) {
    for (const Command& command : kCommands) {
      // Shifting by one makes the command name the callee's argv[0]: "vxfer-server keygen DIR" has
      // argc 3 here and reaches the command with argc 2 and DIR in argv[1].
      if (std::string_view(argv[1]) == command.name) return command.run(argc - 1, argv + 1);
    }
    // Anything starting with a dash goes on to the App below, as does an empty command line, which
    // require_subcommand then rejects.
    if (argv[1][0] != '-') {
      std::fprintf(stderr,
                   "vxfer-server: unknown command %s\nRun 'vxfer-server --help' for its "
                   "commands.\n",
                   argv[1]);
      return vxfer::server::kExitUsage;
    }
  }
  CLI::App app{"The reference server of VXFERCL and its key and configuration tools.",
               "vxfer-server"};
  app.set_version_flag("--version", "vxfer-server " VXFER_VERSION_TEXT);
  app.require_subcommand(1);
  for (const Command& command : kCommands) app.add_subcommand(command.name, command.summary);
  app.footer("Run 'vxfer-server COMMAND --help' for the options of a command.");
  try {
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stand before the general one; otherwise both would end as usage errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vxfer-server: %s\nRun 'vxfer-server --help' for its commands.\n",
                 e.what());
    return vxfer::server::kExitUsage;
  }
  return vxfer::server::kExitUsage;  // not reached: a command name is dispatched above
}
