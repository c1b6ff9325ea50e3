// The entry of a run: start-up in its fixed order, dispatch, ending.
#include "app/entry.h"

#include <cstdio>

#include "app/arguments.h"
#include "app/ending.h"
#include "app/start_up.h"
#include "config/configuration.h"
#include "platform/path_rules.h"
#include "platform/terminal.h"
#include "run/exit_codes.h"
#include "run/resume_text.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"

namespace vxfer {
namespace {

constexpr int kTransformKind = 2;
constexpr const char* kTransformName = "C:\\DUMMY";

}  // namespace

int RunEntry(RunContext& ctx, int argc, const char* const* argv, const EntryEnvironment& env) {
  ctx.options = OptionTable{};
  ctx.run_flags = 0;
  if (!ctx.output.has_keyboard()) ctx.output.SetKeyboard(platform::OpenTerminalKeyboard());

  const std::string refusal = EstablishIdentity(ctx, env.exe_path);
  if (!refusal.empty()) {
    // Nothing can be named or logged without the identity: the run ends before its banner.
    std::fprintf(stderr, "Fatal Error: %s\n", refusal.c_str());
    return kExitStartup;
  }
  WriteBanner(ctx);
  ClearResumeText(ctx.transfer.resume_base_text);
  const ArgumentCounts counts = CollectArguments(ctx, argc, argv);
  SetRunFlags(ctx);
  ctx.start_time = platform::NowUtc();

  ctx.crypto.keys_path = platform::JoinPath(ctx.identity.exe_directory, kKeysFileName);
  // A keys file that cannot be used shows up as a configuration that does not load.
  (void)OpenTransform(ctx.crypto, ctx.transform, kTransformKind, kTransformName);
  if (DetectDevelopmentMode(ctx.paths.config)) ctx.run_flags |= kFlagDevelopment;

  if (!AllocateWorkBuffer(ctx)) {
    ctx.result.SetText("Erro na alocação de memória."_cp);
    return EndRun(ctx, kExitStartup, EndingKind::kRoutineEnded);
  }
  const int load_mode = ctx.Flag(kFlagDevelopment) ? kConfigPlain : kConfigEnciphered;
  if (LoadConfiguration(ctx, load_mode) == 0) {
    ctx.result.SetText("Erro na carga do arquivo de Configuração."_cp);
    return EndRun(ctx, kExitStartup, EndingKind::kRoutineEnded);
  }
  const DispatchResult result = Dispatch(ctx, counts.Complete(), env.routines);
  return EndRun(ctx, result.exit_code,
                result.help_shown ? EndingKind::kHelpShown : EndingKind::kRoutineEnded);
}

int RunProgram(int argc, char** argv) {
  RunContext ctx;
  return RunEntry(ctx, argc, argv, EntryEnvironment{});
}

}  // namespace vxfer
