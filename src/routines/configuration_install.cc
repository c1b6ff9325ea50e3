// Installing a received configuration.
#include "routines/configuration_install.h"

#include <cstdio>
#include <string>

#include "config/configuration.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/text_field.h"

namespace vxfer {

int InstallReceivedConfiguration(RunContext& ctx) {
  std::string& received = ctx.transfer.received_configuration;
  int error = 0;
  std::string written;
  const int installed = InstallConfiguration(ctx, received, &error, &written);
  // The plain text goes no further than this run's memory.
  received.assign(received.size(), '\0');
  received.clear();
  if (installed != 1) {
    if (error != 0) {
      // A file error names the file, so that an operator sees which one this account may not
      // write (the previous configuration stays as it was).
      ctx.result.Set("Erro na carga da Configuração do Programa: erro %d ao gravar %s."_cp, error,
                     written.c_str());
    } else {
      ctx.result.SetText("Erro na carga da Configuração do Programa."_cp);
    }
    return kExitRefused;
  }
  // Only the enciphered file counts from here on; the plain one keeps the program's name.
  (void)LoadConfiguration(ctx, kConfigClear);
  char line[300];
  std::snprintf(line, sizeof line, "Carregada a versão da configuração %s"_cp,
                WithoutControlBytes(ctx.config.version).c_str());
  ctx.output.WriteMessage(kMsgConsole, line);
  return kExitSuccess;
}

}  // namespace vxfer
