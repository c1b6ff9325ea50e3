// The commands of vxfer-server; each returns the process exit code (0 success, 1 failure,
// 2 usage).
#pragma once

namespace vxfer::server {

// keygen DIR: a new key pair (server private key and client keys file).
[[nodiscard]] int RunKeygenCommand(int argc, char** argv);
// encipher-config --keys KEYFILE PLAIN ENCIPHERED: the enciphered twin of a configuration.
[[nodiscard]] int RunEncipherConfigCommand(int argc, char** argv);
// run: the server itself.
[[nodiscard]] int RunServeCommand(int argc, char** argv);
// operator: adds or changes an operator of a state folder.
[[nodiscard]] int RunOperatorCommand(int argc, char** argv);
// deliver: places a file awaiting reception for an operator (or institution); prints its
// protocol number.
[[nodiscard]] int RunDeliverCommand(int argc, char** argv);
// place-program: places a program file for routine D under a new protocol number; prints it.
[[nodiscard]] int RunPlaceProgramCommand(int argc, char** argv);
// place-config: replaces the (plain) configuration routine D -C downloads.
[[nodiscard]] int RunPlaceConfigCommand(int argc, char** argv);

}  // namespace vxfer::server
