// The completion of a configuration download (D -C): the received configuration replaces the
// program's only when it loads, so that a configuration that does not load leaves the previous
// one working for the next run.
#pragma once

namespace vxfer {

struct RunContext;

// Installs the configuration the reception left in the temporary beside the plain configuration
// file: checks that it loads (a size the program reads, a Vercfg in section Main), then writes
// the plain file from it, loads it and writes the enciphered file (mode 2), replaces the plain
// file by the base name (mode 0) and shows "Carregada a versão da configuração %s". Returns
// kExitSuccess, or kExitRefused with "Erro na carga da Configuração do Programa." and the
// previous configuration files and text left as they were.
int InstallReceivedConfiguration(RunContext& ctx);

}  // namespace vxfer
