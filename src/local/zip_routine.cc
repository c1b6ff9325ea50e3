// Routine Z: zips files into an archive, unzips an archive or lists its entries, through the zip
// bridge and without the server.
#include "local/zip_routine.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "local/zip_bridge.h"
#include "local/zip_callbacks.h"
#include "platform/file_io.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/path_probe.h"

namespace vxfer {

namespace {

enum class ZipMode { kZip, kUnzip, kList };

constexpr const char* kDefaultArchiveExtension = ".zip";
constexpr int kOverwriteTimeout = 10;

// Asks whether an existing file may be overwritten; true only for a valid S.
bool MayOverwrite(Output& output, const std::string& name) {
  char prompt[ResultMessage::kCapacity + 1];
  std::snprintf(prompt, sizeof prompt, "Arquivo %s já existente. Grava em cima [SN]? "_cp,
                name.c_str());
  std::array<char, 4> answer{};
  const int result =
      output.PromptAnswer(prompt, answer, kPromptChoice | kPromptUpper, 1, "SN", kOverwriteTimeout);
  return result == 1 && answer[0] == 'S';
}

int NothingDone(RunContext& ctx) {
  ctx.result.SetText("Nada Feito.");
  return kExitOutcome;
}

// What one mode did: stopped the run before the bridge (`stop` holds the exit code, the result
// message says why), or ran the bridge (`result` holds what it gave).
struct ModeRun {
  std::optional<int> stop;
  int result = kZipRunOk;
};

ModeRun Stop(int exit_code) { return ModeRun{exit_code, kZipRunOk}; }

// Zips the files named by the second argument into the archive, which may be replaced.
ModeRun ZipFiles(RunContext& ctx, CMyZip& bridge, const std::string& archive) {
  const OptionTable& options = ctx.options;
  int flags = 0;
  if (options.Given('C')) {
    flags |= options.Value('C').starts_with('0') ? kZipFlagStore : kZipFlagBest;
  }
  if (options.Given('M')) flags |= kZipFlagRemove;
  const int probe = ResolveWorkPath(ctx, kPathRequireNonEmpty, archive, nullptr);
  if (probe >= 0) {
    if (!MayOverwrite(ctx.output, archive)) return Stop(NothingDone(ctx));
    platform::RemoveFile(archive);
  } else if (probe < kProbeMissing) {
    ctx.result.Set("Arquivo %s inválido para gravação."_cp, archive.c_str());
    return Stop(kExitFailure);
  }
  return ModeRun{std::nullopt, bridge.Run(kUseZip, archive.c_str(), nullptr,
                                          options.second_positional.c_str(), flags)};
}

// Lists the archive's entries on the console, or into the file the second argument names.
ModeRun ListEntries(RunContext& ctx, CMyZip& bridge, const std::string& archive) {
  const OptionTable& options = ctx.options;
  const bool has_second = options.positional_count >= 2;
  const std::string& second = options.second_positional;
  int output_mode = kZipLineName;
  std::string listing;
  if (has_second) {
    listing = ResolveTypedPath(ctx, second);
    const int probe = ProbePath(listing, kProbeModeExists, nullptr, nullptr);
    if (probe < kProbeMissing) {
      ctx.result.Set("Arquivo %s impossível de ser criado."_cp, second.c_str());
      return Stop(kExitFailure);
    }
    if (probe >= 0) {
      if (!MayOverwrite(ctx.output, second)) return Stop(NothingDone(ctx));
      platform::RemoveFile(listing);
    }
    output_mode |= kZipToListingFile;
  }
  bridge.SetListing(output_mode, has_second ? listing.c_str() : nullptr);
  return ModeRun{std::nullopt,
                 bridge.Run(kUseUnzip, archive.c_str(), nullptr, "*.*", kZipFlagList)};
}

// Unzips the archive into the current folder, or into the empty folder the second argument
// names.
ModeRun UnzipEntries(RunContext& ctx, CMyZip& bridge, const std::string& archive) {
  const OptionTable& options = ctx.options;
  const bool has_second = options.positional_count >= 2;
  std::string folder;
  if (has_second) {
    folder = ResolveTypedPath(ctx, options.second_positional);
    int kind = 0;
    std::int32_t size = 0;
    if (ProbePath(folder, kProbeModeNonEmpty, &kind, &size) < 0 || kind != kKindFolder ||
        size != 0) {
      ctx.result.SetText("Pasta inválida ou inexistente."_cp);
      return Stop(kExitRefused);
    }
  }
  return ModeRun{std::nullopt, bridge.Run(kUseUnzip, archive.c_str(),
                                          has_second ? folder.c_str() : nullptr, "*.*", 0)};
}

// The result message and exit code once the bridge has run.
int ReportZipRun(RunContext& ctx, CMyZip& bridge, ZipMode mode, const std::string& archive,
                 int result) {
  if (result != kZipRunOk) {
    ctx.result.Set("Erro código %d na chamada ao Zip"_cp, result);
    return kExitFailure;
  }
  const int count = bridge.GetCount(nullptr);
  if (count < 1) {
    ctx.result.SetText("Não foi encontrado nenhum arquivo."_cp);
    return kExitOutcome;
  }
  if (mode == ZipMode::kZip) {
    ctx.result.Set("Zipado arquivo %s em %s.", ctx.options.second_positional.c_str(),
                   archive.c_str());
  } else if (count == 1) {
    ctx.result.Set("1 Arquivo %s de %s.", mode == ZipMode::kList ? "Relacionado" : "Recuperado",
                   archive.c_str());
  } else {
    ctx.result.Set("%d Arquivos %s de %s.", count,
                   mode == ZipMode::kList ? "Relacionados" : "Recuperados", archive.c_str());
  }
  return kExitSuccess;
}

}  // namespace

int RunZipRoutine(RunContext& ctx) {
  CMyZip bridge(ctx);  // released, with its libraries, at every return
  const OptionTable& options = ctx.options;

  const int mode_count =
      (options.Given('Z') ? 1 : 0) + (options.Given('U') ? 1 : 0) + (options.Given('R') ? 1 : 0);
  if (mode_count > 1) {
    ctx.result.SetText("Mais de uma opção especificada."_cp);
    return kExitRefused;
  }
  const ZipMode mode = options.Given('U')   ? ZipMode::kUnzip
                       : options.Given('R') ? ZipMode::kList
                                            : ZipMode::kZip;
  if (options.positional_count < (mode == ZipMode::kZip ? 2 : 1)) {
    ctx.result.SetText("Arquivos não especificados."_cp);
    return kExitRefused;
  }

  // The archive: ".zip" added when none of its last four characters is a dot. Zip may create
  // it (its folder must exist); unzip and list need an existing, non-empty file.
  std::string archive = options.first_positional;
  if (ResolveUserPath(ctx, &archive, kDefaultArchiveExtension,
                      mode == ZipMode::kZip ? kProbeModeExists : kProbeModeNonEmpty) != 1) {
    ctx.result.Set("Arquivo %s inválido ou não encontrado."_cp, archive.c_str());
    return kExitFailure;
  }

  const ModeRun run = mode == ZipMode::kZip    ? ZipFiles(ctx, bridge, archive)
                      : mode == ZipMode::kList ? ListEntries(ctx, bridge, archive)
                                               : UnzipEntries(ctx, bridge, archive);
  if (run.stop) return *run.stop;
  return ReportZipRun(ctx, bridge, mode, archive, run.result);
}

}  // namespace vxfer
