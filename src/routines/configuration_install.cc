// Installing a received configuration.
#include "routines/configuration_install.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "config/configuration.h"
#include "net/received_volumes.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// The received text when it is one the program would load, else false.
bool ReadLoadable(const std::string& path, std::string* text) {
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  if (!file.valid()) return false;
  text->assign(kWorkBufferSize + 1, '\0');
  const ssize_t n = platform::ReadFull(file.get(), text->data(), text->size());
  if (n < kConfigMinSize || n > static_cast<ssize_t>(kWorkBufferSize)) return false;
  text->resize(static_cast<std::size_t>(n));
  // The question is asked of a configuration record of its own; the run's stays as it is.
  Configuration received;
  received.text = *text;
  return LookupConfiguration(received, kKeyLookup, 0, 1, "Vercfg", "Main") > 0;
}

int Refuse(RunContext& ctx, const std::string& temporary) {
  ::unlink(temporary.c_str());
  ctx.result.SetText("Erro na carga da Configuração do Programa."_cp);
  return kExitRefused;
}

}  // namespace

int InstallReceivedConfiguration(RunContext& ctx) {
  const std::string& plain = ctx.paths.config;
  const std::string temporary = ReceptionTemporary(plain);
  std::string text;
  if (!ReadLoadable(temporary, &text)) return Refuse(ctx, temporary);
  if (!platform::PublishFile(temporary, plain) || LoadConfiguration(ctx, kConfigPlain) != 1) {
    return Refuse(ctx, temporary);
  }
  // Only the enciphered file counts from here on; the plain one keeps the program's name.
  (void)LoadConfiguration(ctx, kConfigClear);
  char line[300];
  std::snprintf(line, sizeof line, "Carregada a versão da configuração %s"_cp,
                ctx.config.version.c_str());
  ctx.output.WriteMessage(kMsgConsole, line);
  return kExitSuccess;
}

}  // namespace vxfer
