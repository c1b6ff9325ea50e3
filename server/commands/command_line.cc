// Parsing and error reporting shared by the server's commands.
#include "commands/command_line.h"

#include <cstdio>
#include <string>

namespace vxfer::server {

void DescribeCommand(CLI::App& app, const char* command) {
  app.name(std::string("vxfer-server ") + command);
  // Options are given as --name; a single dash stays free for values such as "--log -".
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(34);
}

int ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for its options.\n", app.get_name().c_str(),
                 e.what(), app.get_name().c_str());
    return kExitUsage;
  }
  return kRunCommand;
}

}  // namespace vxfer::server
