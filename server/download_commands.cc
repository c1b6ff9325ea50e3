// vxfer-server place-program and place-config: what routine D downloads.
#include <cstdio>
#include <string>

#include "command_args.h"
#include "commands.h"
#include "download_store.h"
#include "protocol_counter.h"
#include "state_folder.h"

namespace vxfer::server {
namespace {

// Places a program or a configuration in the downloads folder of a state folder. Both commands
// read the same two options through ParsePlaceArgs, ensure the folder layout and hand the file to
// DownloadStore. A program also takes a number from the protocol counter and prints it, while a
// configuration has none and succeeds silently. Bad arguments give exit code 2, a failed operation
// 1.
constexpr const char* kPlaceProgramUsage =
    "usage: vxfer-server place-program --state DIR --file FILE\n";
constexpr const char* kPlaceConfigUsage =
    "usage: vxfer-server place-config --state DIR --file PLAIN-CONFIGURATION\n";

int Fail(const std::string& why) {
  std::fprintf(stderr, "vxfer-server: %s\n", why.c_str());
  return 1;
}

// Reads --state and --file; false (after the usage text) when either is missing.
bool ParsePlaceArgs(int argc, char** argv, const char* usage, CommandArgs* args) {
  // When Parse fails, the Has tests are skipped and its message is shown. An empty error therefore
  // means that parsing went well but an option is missing, and the fixed text is used.
  std::string error;
  if (!args->Parse(argc, argv, {"state", "file"}, {}, &error) || !args->Has("state") ||
      !args->Has("file")) {
    std::fprintf(stderr, "vxfer-server: %s\n%s",
                 error.empty() ? "--state and --file are required" : error.c_str(), usage);
    return false;
  }
  return true;
}

}  // namespace

int RunPlaceProgramCommand(int argc, char** argv) {
  CommandArgs args;
  if (!ParsePlaceArgs(argc, argv, kPlaceProgramUsage, &args)) return 2;
  std::string error;
  const StateFolder state(args.Get("state"));
  if (!state.EnsureLayout(&error)) return Fail(error);
  ProtocolCounter counter(state.ProtocolFile());
  // PlaceProgram needs the number, so it is drawn first; an empty string means the counter failed.
  // If placing then fails, the number is not printed.
  const std::string protocol = counter.Next(&error);
  if (protocol.empty()) return Fail(error);
  DownloadStore store(state.DownloadsFolder());
  if (!store.PlaceProgram(args.Get("file"), protocol, &error)) return Fail(error);
  std::printf("%s\n", protocol.c_str());
  return 0;
}

int RunPlaceConfigCommand(int argc, char** argv) {
  CommandArgs args;
  if (!ParsePlaceArgs(argc, argv, kPlaceConfigUsage, &args)) return 2;
  std::string error;
  const StateFolder state(args.Get("state"));
  if (!state.EnsureLayout(&error)) return Fail(error);
  DownloadStore store(state.DownloadsFolder());
  if (!store.PlaceConfiguration(args.Get("file"), &error)) return Fail(error);
  return 0;
}

}  // namespace vxfer::server
