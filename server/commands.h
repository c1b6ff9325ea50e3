// The commands of vxfer-server; each returns the process exit code (0 success, 1 failure,
// 2 usage).
#pragma once

namespace vxfer::server {

// keygen DIR: a new key pair (server private key and client keys file).
int RunKeygenCommand(int argc, char** argv);
// encipher-config --keys KEYFILE PLAIN ENCIPHERED: the enciphered twin of a configuration.
int RunEncipherConfigCommand(int argc, char** argv);
// run: the server itself.
int RunServeCommand(int argc, char** argv);
// operator: adds or changes an operator of a state folder.
int RunOperatorCommand(int argc, char** argv);
// deliver: places a file awaiting reception for an operator (or institution); prints its
// protocol number.
int RunDeliverCommand(int argc, char** argv);
// place-program: places a program file for routine D under a new protocol number; prints it.
int RunPlaceProgramCommand(int argc, char** argv);
// place-config: replaces the (plain) configuration routine D -C downloads.
int RunPlaceConfigCommand(int argc, char** argv);

}  // namespace vxfer::server
