// Routine I: registers the program (the transform text under its registry key) and starts a
// fresh log after the old one was copied away (-L) or for a newly installed version (-V).
#include "local/install_routine.h"

#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/registry.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {

namespace {

constexpr const char* kProgramKeyPrefix = "Software\\Quorvel do Tamar\\";
constexpr const char* kProgramValueName = "Programa";

// Writes the transform text under the program's key; leaves the outcome in the result message.
int Register(RunContext& ctx) {
  const std::string key_path = kProgramKeyPrefix + ctx.identity.base_name;
  platform::RegistryKey key;
  if (const int error =
          key.OpenForSetValue(platform::LocalMachineRoot(ctx.identity.exe_directory), key_path);
      error != 0) {
    ctx.result.Set("Erro %d na abertura da Registry.", error);
    return kExitFailure;
  }
  const auto& text = ctx.transform.text;
  const std::size_t length = ::strnlen(text.data(), text.size());
  if (const int error =
          key.SetStringValue(kProgramValueName, std::string_view(text.data(), length));
      error != 0) {
    ctx.result.Set("Erro %d na gravação da Registry."_cp, error);
    return kExitFailure;
  }
  ctx.result.Set("Registrado o programa %s.", ctx.identity.base_name.c_str());
  return kExitSuccess;
}

// Starts the log afresh (a missing log is no error). In the program folder a link named like the
// log belongs to the installation, which keeps the log elsewhere: the file it points to is
// emptied and the link stays.
void DiscardLog(const RunContext& ctx) {
  const std::string& log = ctx.output.log_file();
  const bool in_program_folder =
      log.rfind(ctx.identity.exe_directory + "/", 0) == 0 &&
      log.find('/', ctx.identity.exe_directory.size() + 1) == std::string::npos;
  if (in_program_folder && platform::IsSymbolicLink(log.c_str())) {
    platform::EmptyFile(log.c_str());
    return;
  }
  platform::RemoveFile(log);
}

}  // namespace

int RunInstall(RunContext& ctx) {
  const OptionTable& options = ctx.options;
  const int log_choice = options['L'].status + options['V'].status;
  if (log_choice > 1) {
    ctx.result.SetText("Deve ser escolhida a opção L ou V"_cp);
    return kExitRefused;
  }
  if (log_choice == 1) {
    ctx.result.Set("%s do log do %s - versão %s"_cp,
                   options.Given('L') ? "Inicialização"_cp : "Instalação"_cp,
                   ctx.identity.base_name.c_str(), ctx.identity.version.c_str());
    DiscardLog(ctx);
    // Without -R the entry writes this text as the result, the first line of the new log.
    if (!options.Given('R')) return kExitSuccess;
    ctx.output.WriteMessage(kMsgLog, ctx.result.view());
  }
  return Register(ctx);
}

}  // namespace vxfer
