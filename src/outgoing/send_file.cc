// Preparation of a send: from the typed file name to the sealed volumes.
#include "outgoing/send_file.h"

#include <cinttypes>
#include <string>

#include "outgoing/exclusive_access.h"
#include "outgoing/layout_validation.h"
#include "outgoing/resume_base.h"
#include "outgoing/send_options.h"
#include "outgoing/volume_seal.h"
#include "outgoing/volume_split.h"
#include "platform/clock.h"
#include "platform/flush_behind.h"
#include "platform/path_rules.h"
#include "run/exit_codes.h"
#include "run/resume_text.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/operator_id.h"
#include "util/path_probe.h"
#include "util/text_field.h"
#include "util/time_stamp.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr std::size_t kFileNameWidth = 12;

// Preparation time (year to minute) and the last 12 characters of the file's own name, without
// its folder: the walk back stops at the system's separator.
void WriteHeaderFields(RunContext& ctx) {
  fmt::Record& header = ctx.records.volume_header;
  platform::CurrentTimeStamp(fmt::At(header, fmt::kHdrPreparationTime), nullptr, 0,
                             fmt::kHdrPreparationTime.width);
  const std::string& path = ctx.transfer.resolved_input;
  std::size_t begin = path.size();
  while (begin > 0 && path.size() - begin < kFileNameWidth &&
         !platform::IsPathSeparator(path[begin - 1])) {
    --begin;
  }
  PutField(fmt::At(header, fmt::kHdrFileName), std::string_view(path).substr(begin));
}

int VerificationOnly(RunContext& ctx) {
  const TransferState& t = ctx.transfer;
  if (t.record_count > 0) {
    ctx.result.Set("Arquivo OK com %" PRId64 " registros e %" PRId64 " bytes.", t.record_count,
                   t.input_file_size);
  } else {
    ctx.result.Set("Arquivo verificado com %" PRId64 " bytes.", t.input_file_size);
  }
  return kExitOutcome;
}

void Complete(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  t.resume_state = kResumeNone;
  t.current_volume = 1;
  ClearResumeText(t.resume_base_text);
  RemoveResumeFile(ctx.paths.resume_base_file);
  const auto referenced = fmt::At(ctx.records.request, fmt::kReqReferencedProtocol);
  if (ctx.options.HasValue('N')) {
    FormatDecimal(referenced, ParseDecimal(ctx.options.Value('N'), -1), nullptr,
                  fmt::kReqReferencedProtocol.width);
  } else {
    PutField(referenced, "00000000");
  }
}

}  // namespace

int PrepareSendFile(RunContext& ctx) {
  OptionTable& options = ctx.options;
  TransferState& t = ctx.transfer;
  std::string resolved;
  if (options.positional_count < 1 || options.first_positional.empty() ||
      ResolveWorkPath(ctx, kPathRequireNonEmpty | kPathNameWorkFiles, options.first_positional,
                      &resolved) < kProbeExists) {
    ctx.result.SetText("Arquivo de entrada inválido ou não especificado."_cp);
    return kExitRefused;
  }
  t.resolved_input = resolved;

  const int resume = CheckResumeBase(ctx);
  if (resume == kResumeBaseValid) return kExitSuccess;
  if (resume == kResumeBaseInvalid) return kExitRefused;

  if (options.HasValue('O') && !ApplyObservation(ctx)) return kExitRefused;
  if (options.HasValue('N') && !CheckReferencedProtocol(ctx)) return kExitRefused;
  if (NamesOtherOperator(ctx)) {
    // A value the normalization refuses leaves the operator of the run in place.
    (void)NormalizeOperatorId(fmt::At(ctx.records.request, fmt::kReqOtherOperator),
                              options.Value('I'));
  } else if (!IsNetworkDestination(ctx) && !ValidateLayout(ctx)) {
    return kExitRefused;
  }
  if (options.Given('V') && !options.HasValue('V')) return VerificationOnly(ctx);

  t.transaction_number = ChooseSendTransaction(ctx);
  WriteHeaderFields(ctx);
  const int access = ProbeExclusiveAccess(ctx, resolved);
  if (access != kAccessFree) return access;

  const VolumePlan plan = PlanVolumes(t.input_file_size, ctx.settings.volume_limit);
  if (plan.count >= kRefusedVolumeCount || (plan.count > 1 && IsNetworkDestination(ctx))) {
    ctx.result.Set("Arquivo %s muito grande.", options.first_positional.c_str());
    return kExitFailure;
  }
  // The volumes about to be written replace those of any interrupted send of this file, so its
  // resume base must not outlive them, even when this preparation fails halfway.
  RemoveResumeFile(ctx.paths.resume_base_file);
  // Every volume is on the disk before the first is sent: a disk's flush writes out all it
  // holds, so volumes left in its caches would make the server's first flush wait for them all.
  platform::FlushBehind flushes;
  if (plan.count == 1) {
    t.volume_count = 1;
    t.current_volume = 1;
    t.volume_source = resolved;
    if (SealVolume(ctx, nullptr, &flushes) != kVolumeSealed) return kExitFailure;
  } else {
    const int split = SplitIntoVolumes(ctx, plan, flushes);
    if (split != kExitSuccess) return split;
  }
  std::string unflushed;
  if (!flushes.Wait(&unflushed)) {
    ctx.result.Set("Impossível gravar o arquivo %s."_cp, unflushed.c_str());
    return kExitFailure;
  }
  Complete(ctx);
  return kExitSuccess;
}

}  // namespace vxfer
