// Routine T: test choice and password expiry.
#include "routines/test_routine.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "routines/routine_preparation.h"
#include "run/exit_codes.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/path_probe.h"
#include "wire/protocol_codes.h"

namespace vxfer {

// The transaction code is stored before the file argument is checked, so it stays set even when
// the argument is refused.
int ApplyTestOptions(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  int code = 0;
  if (o.Given('R')) {
    code = kTxnTestR;
  } else if (o.Given('C')) {
    code = kTxnTestConnectivity;
  } else if (o.Given('T')) {
    code = kTxnTestTransaction;
  } else if (o.Given('U')) {
    code = kTxnTestLastLogon;
  } else if (o.Given('V')) {
    code = kTxnTestVersion;
  } else if (o.Given('S')) {
    // With -S alone the result is kTxnTestS; adding -E gives kTxnTestStoreText, and -E with a file
    // argument gives kTxnList4.
    code = !o.Given('E') ? kTxnTestS : (o.positional_count > 0 ? kTxnList4 : kTxnTestStoreText);
  } else {
    return kExitUsage;
  }
  ctx.transfer.routine_option_code = code;
  if (o.positional_count > 0) {
    const std::string target = ResolveTypedPath(ctx, o.first_positional);
    // Only kTxnList4 takes a file argument, so one given with another test is refused. For the
    // listing, a probe result equal to kProbeMissing still passes.
    if (code != kTxnList4 ||
        ProbePath(target, kProbeModeExists, nullptr, nullptr) < kProbeMissing) {
      ctx.result.SetText("Arquivo inválido ou informado erroneamente."_cp);
      return kExitRefused;
    }
    // The listing is received like a file: its work files are named after the target.
    (void)ResolveWorkPath(ctx, kPathNameWorkFiles, target, &ctx.transfer.target_file);
  }
  return kPreparationReady;
}

int ComputePasswordExpiry(RunContext& ctx, std::int64_t now_seconds, int exit_without_date) {
  const fmt::Record& reply = ctx.records.request;
  const std::string_view year = fmt::View(reply, fmt::kReqExpiryYear);
  const std::string_view month = fmt::View(reply, fmt::kReqExpiryMonth);
  const std::string_view day = fmt::View(reply, fmt::kReqExpiryDay);
  // Compared as text, which orders four-digit years like numbers: "2099" goes on to the date
  // arithmetic, "2100" ends here.
  if (year > "2099") {
    ctx.transfer.expiry_note = " A senha nunca expira.";
    return kExitOutcome;
  }
  const int y = ParseDecimal(year, 4);
  const int m = ParseDecimal(month, 2);
  const int d = ParseDecimal(day, 2);
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31) {
    // A date that is not one: no note, the test's own outcome stands.
    return exit_without_date;
  }
  std::tm expiry{};
  // std::tm counts years from 1900 and months from 0, hence the two subtractions.
  expiry.tm_year = y - 1900;
  expiry.tm_mon = m - 1;
  expiry.tm_mday = d;
  // The expiry day counts in full, up to its last second in local time; the -1 below lets mktime
  // work out daylight saving.
  expiry.tm_hour = 23;
  expiry.tm_min = 59;
  expiry.tm_sec = 59;
  expiry.tm_isdst = -1;
  const std::int64_t expiry_seconds = static_cast<std::int64_t>(std::mktime(&expiry));
  // At noon on the expiry day 43199 seconds remain, giving 0; at noon three days earlier the
  // result is 3. At noon on the day after, -43201 also gives 0, and negative counts start a full
  // day past expiry.
  const long long days = (expiry_seconds - now_seconds) / 86400;  // truncated toward zero
  int limit = ParseDecimal(ctx.options.Value('D'), -1);
  if (limit <= 0) limit = ParseDecimal(fmt::View(reply, fmt::kReqWarningDays), 1);
  char note[80];
  // The precisions bound each read, since the views point into the record and need not end in a
  // NUL.
  std::snprintf(note, sizeof note, " A senha expira em %03lld dias (%.2s/%.2s/%.4s).", days,
                day.data(), month.data(), year.data());
  ctx.transfer.expiry_note = note;
  // With a limit of 5, 5 days left returns kExitSuccess and 6 returns kExitOutcome.
  return days > limit ? kExitOutcome : kExitSuccess;
}

}  // namespace vxfer
