// vxfer-server: the reference file-transfer server and its key and configuration tools.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

void PrintUsage() {
  std::fputs(
      "usage: vxfer-server COMMAND ...\n"
      "  keygen DIR                                 new key pair in DIR\n"
      "  encipher-config --keys KEYFILE PLAIN OUT   encipher a configuration file\n"
      "  run --state DIR [options]                  serve clients\n"
      "  operator --state DIR ...                   add or change an operator\n"
      "  deliver --state DIR ...                    place a file awaiting reception\n"
      "  place-program --state DIR --file FILE      place a program for routine D\n"
      "  place-config --state DIR --file PLAIN      place the configuration for D -C\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "keygen") == 0)
    return vxfer::server::RunKeygenCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "encipher-config") == 0) {
    return vxfer::server::RunEncipherConfigCommand(argc - 1, argv + 1);
  }
  if (std::strcmp(command, "run") == 0) return vxfer::server::RunServeCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "operator") == 0) {
    return vxfer::server::RunOperatorCommand(argc - 1, argv + 1);
  }
  if (std::strcmp(command, "deliver") == 0) {
    return vxfer::server::RunDeliverCommand(argc - 1, argv + 1);
  }
  if (std::strcmp(command, "place-program") == 0) {
    return vxfer::server::RunPlaceProgramCommand(argc - 1, argv + 1);
  }
  if (std::strcmp(command, "place-config") == 0) {
    return vxfer::server::RunPlaceConfigCommand(argc - 1, argv + 1);
  }
  PrintUsage();
  return 2;
}
