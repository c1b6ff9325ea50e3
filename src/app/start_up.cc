// Start-up steps: identity and work-file names, banner, run flags, development mode, work buffer.
#include "app/start_up.h"

#include <array>
#include <new>

#include "platform/clock.h"
#include "platform/path_rules.h"
#include "platform/terminal.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/path_probe.h"
#include "util/program_identity.h"
#include "util/text_field.h"
#include "util/time_stamp.h"

namespace vxfer {
namespace {

// Prepares the context before dispatch. EstablishIdentity comes first, because the banner, the
// work paths and the configuration path all derive from the identity it stores. SetRunFlags needs
// the parsed options and may replace the log and message files that BuildWorkPaths set, so it must
// run after both. Development mode is judged from the finished configuration path.
constexpr std::int32_t kDevelopmentMinSize = 101;

}  // namespace

// Needs a base name that is not empty, as substr(1) throws otherwise; EstablishIdentity checks
// this first. The files in the current folder swap the first letter for A: VXFERCL gives
// AXFERCL.TMP, and AXFE0001.TMC for the volume.
void BuildWorkPaths(RunContext& ctx) {
  const ProgramIdentity& id = ctx.identity;
  WorkPaths& paths = ctx.paths;
  const std::string short_name = id.base_name.substr(1);
  const std::string in_current = platform::JoinPath(id.current_directory, "A");
  const std::string six = short_name.substr(0, 6);
  paths.config = platform::JoinPath(id.exe_directory, std::string(kConfigurationName) + ".CFG");
  ctx.output.SetLogFile(platform::JoinPath(id.exe_directory, id.base_name + ".LOG"));
  paths.volume_file = in_current + short_name.substr(0, 3) + "0001.TMC";
  // Index of the first volume digit: "0001.TMC" is 8 characters long, so the digits start 8 before
  // the end.
  paths.volume_digits = paths.volume_file.size() - 8;
  paths.volume_copy = in_current + six + ".TMP";
  paths.compressed_file = in_current + six + ".TMZ";
  paths.protocol_file = in_current + six + ".NUM";
  ctx.output.SetMessageFile(in_current + six + ".RES");
}

namespace {

// The log and message paths are held by Output and not by WorkPaths, so both objects are needed to
// check all the paths.
bool WorkPathsFit(const WorkPaths& paths, const Output& output) {
  for (const std::string* path :
       {&paths.config, &output.log_file(), &paths.volume_file, &paths.volume_copy,
        &paths.compressed_file, &paths.protocol_file, &output.message_file()}) {
    if (path->size() > static_cast<std::size_t>(kMaxPathLength)) return false;
  }
  return true;
}

}  // namespace

// Widths are checked on the local info before its fields are copied into ctx. The current folder
// is written straight into ctx.identity, so a refusal can leave the identity partly filled.
std::string EstablishIdentity(RunContext& ctx, const char* exe_path) {
  ProgramIdentityInfo info;
  const std::string exe = exe_path != nullptr ? exe_path : platform::ExecutablePath();
  QueryProgramIdentity(info, exe.c_str(), platform::PathSeparator());
  if (info.full_path.empty()) return "executable path unknown";
  if (info.full_path.size() > static_cast<std::size_t>(kMaxExecutablePath)) {
    return "executable path longer than 254 characters";
  }
  if (info.base_name.empty() || info.base_name.size() > static_cast<std::size_t>(kMaxBaseName)) {
    return "executable name empty or longer than 11 characters";
  }
  if (info.version.size() > static_cast<std::size_t>(kMaxBaseName)) {
    return "version text longer than 11 characters";
  }
  ProgramIdentity& id = ctx.identity;
  id.exe_directory = info.directory;
  id.base_name = info.base_name;
  // The base name with its first letter replaced (it is not empty). Written so rather than as
  // `"A" + base_name.substr(1)`, on which GCC 12 reports a false -Wrestrict when optimising.
  id.a_name = info.base_name;
  id.a_name[0] = 'A';
  id.version = info.version;
  if (!platform::CurrentFolder(&id.current_directory) ||
      id.current_directory.size() > static_cast<std::size_t>(kMaxCurrentDirectory)) {
    return "current folder unknown or longer than 255 characters";
  }
  // Needs the executable folder, base name and current folder already stored; the path widths can
  // be checked only once the paths are built.
  BuildWorkPaths(ctx);
  if (!WorkPathsFit(ctx.paths, ctx.output)) return "work file path longer than 255 characters";
  return {};
}

void WriteBanner(RunContext& ctx) {
  // The extra zeroed element leaves room for the terminator that stamp.data() needs when appended
  // as a C string.
  std::array<char, kLogStampWidth + 1> stamp{};
  platform::CurrentTimeStamp(stamp, nullptr, kLogStampFlags, kLogStampWidth);
  const std::string banner = std::string("\n") + ctx.identity.base_name + " - Versão "_cp +
                             ctx.identity.version + " - " + stamp.data();
  ctx.output.WriteMessage(kMsgConsole, banner);
}

void SetRunFlags(RunContext& ctx) {
  const OptionTable& options = ctx.options;
  if (options.Given('Q')) ctx.output.SetQuiet(true);
  if (options.Given('M')) {
    ctx.output.SetResultToFile(true);
    // Replaces the default .RES path in the current folder; -M without a value keeps that default.
    if (options.HasValue('M')) ctx.output.SetMessageFile(options.Value('M'));
  }
  // Tracing returns early, so the screen is not cleared and -Z has no effect on the log.
  if (options.Given('X')) {
    ctx.run_flags |= kFlagTrace;
    return;
  }
  if (options.routine_letter == 'L') {
    platform::ClearScreen();
    return;
  }
  if (!options.Given('Z')) return;
  if (!options.HasValue('Z')) {
    ctx.output.TurnLogOff();
    return;
  }
  std::string resolved;
  // A result of kProbeMissing itself is accepted, so the log may be a file that does not exist
  // yet.
  if (ResolveWorkPath(ctx, 0, options.Value('Z'), &resolved) < kProbeMissing) {
    ctx.output.TurnLogOff();
  } else {
    ctx.output.SetLogFile(resolved);
  }
}

bool HasDevelopmentPrefix(std::string_view config_path) {
  return platform::InDevelopmentFolder(config_path);
}

bool DetectDevelopmentMode(const std::string& config_path) {
  int kind = 0;
  std::int32_t size = 0;
  // The size counts only once the probe has reported an existing path, hence the order of the
  // tests. A file of 100 bytes fails and one of 101 passes.
  return ProbePath(config_path, kProbeModeNonEmpty, &kind, &size) == kProbeExists &&
         size >= kDevelopmentMinSize && HasDevelopmentPrefix(config_path);
}

// Turns the allocation exception into a plain result, so the entry can end the run with a message.
// The buffer is also zero-filled.
bool AllocateWorkBuffer(RunContext& ctx) {
  try {
    ctx.work_buffer.assign(kWorkBufferSize, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace vxfer
