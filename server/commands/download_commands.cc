// vxfer-server place-program and place-config: what routine D downloads.
#include <cstdio>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "stores/download_store.h"
#include "stores/protocol_counter.h"
#include "stores/state_folder.h"

namespace vxfer::server {
namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "vxfer-server: %s\n", why.c_str());
  return 1;
}

// The two options of both commands.
struct PlaceArgs {
  std::string state_dir;
  std::string file;
};

// CLI11 keeps the addresses of these fields and fills them during parsing, so args must still
// exist when ParseCommandLine runs.
void DescribePlaceArgs(CLI::App& app, PlaceArgs* args, const char* file_type) {
  app.add_option("--state", args->state_dir, "state folder")->required()->type_name("DIR");
  app.add_option("--file", args->file, "the file to place")->required()->type_name(file_type);
}

}  // namespace

int RunPlaceProgramCommand(int argc, char** argv) {
  CLI::App app{
      "Places a program version for routine D to download, and prints its protocol "
      "number."};
  DescribeCommand(app, "place-program");
  PlaceArgs args;
  DescribePlaceArgs(app, &args, "FILE");
  // Help and refused arguments end here, with 0 or 2, before the state folder is touched.
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  std::string error;
  if (!ActAsStateOwner(args.state_dir, &error)) return Fail(error);
  const StateFolder state(args.state_dir);
  if (!state.EnsureLayout(&error)) return Fail(error);
  ProtocolCounter counter(state.ProtocolFile());
  // The number is drawn first because the program is stored under it; an empty one means the
  // counter failed, with the reason in error.
  const std::string protocol = counter.Next(&error);
  if (protocol.empty()) return Fail(error);
  DownloadStore store(state.DownloadsFolder());
  if (!store.PlaceProgram(args.file, protocol, &error)) return Fail(error);
  // Printed only once the program is in place, and alone on standard output since failures go to
  // standard error, so a script can capture it.
  std::printf("%s\n", protocol.c_str());
  return 0;
}

int RunPlaceConfigCommand(int argc, char** argv) {
  CLI::App app{"Places the plain configuration that routine D -C downloads."};
  DescribeCommand(app, "place-config");
  PlaceArgs args;
  DescribePlaceArgs(app, &args, "PLAIN-CONFIGURATION");
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  std::string error;
  if (!ActAsStateOwner(args.state_dir, &error)) return Fail(error);
  const StateFolder state(args.state_dir);
  if (!state.EnsureLayout(&error)) return Fail(error);
  // The configuration is placed without a protocol number, so no counter is needed and success
  // prints nothing.
  DownloadStore store(state.DownloadsFolder());
  if (!store.PlaceConfiguration(args.file, &error)) return Fail(error);
  return 0;
}

}  // namespace vxfer::server
