// The completion of a configuration download (D -C): the received configuration replaces the
// program's only when it loads, so that a configuration that does not load leaves the previous
// one working for the next run.
#pragma once

namespace vxfer {

struct RunContext;

// Installs the configuration the reception restored in memory: only when the whole load check
// passes it is enciphered into the enciphered file (replaced whole), becomes the run's
// configuration, the plain file is replaced by the base name (mode 0) and "Carregada a versão da
// configuração %s" is shown. Returns kExitSuccess, or kExitRefused with "Erro na carga da
// Configuração do Programa." (followed by the error number and the file when a file could not be
// written) and the previous configuration files and text left as they were. The plain text is
// never written to a file.
int InstallReceivedConfiguration(RunContext& ctx);

}  // namespace vxfer
