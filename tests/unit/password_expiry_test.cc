// The password expiry note of routine T with -D: days left from the reply's date, the limit from
// -D or from the reply, and the exit code that tells a script to change the password.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "routines/test_routine.h"
#include "run/exit_codes.h"
#include "run/run_context.h"
#include "util/text_field.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// 15/06/2026 10:00:00, local time.
std::int64_t Now() {
  std::tm t{};
  // Years count from 1900 and months from 0, so 5 is June.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 10;
  // With -1, mktime works out daylight saving itself; the 0 left by t{} would claim standard time
  // and could shift the hour.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

// Days within the limit turn the outcome passed in into kExitSuccess, the limit itself included:
// 22/06 is 7 days off and passes -D7, 23/06 is 8 and keeps kExitOutcome. The counts fit the time
// to the end of the expiry day, cut toward zero: 05/06 is about -9.4 days away, hence -09, and
// yesterday still gives 000.
TEST(PasswordExpiry, DaysLimitAndExitCode) {
  const struct {
    const char* date;   // reply offset 56, yyyymmdd
    // The limit when -D is empty or negative: with '4', 4 days succeed and 5 do not; "-3" falls
    // back to '5'.
    char warning_days;  // reply offset 65
    // Leading digits are enough: "8dias" counts as 8.
    const char* days;   // the -D value
    int exit_code;
    // Zero-padded to three characters, sign included, and wider when the number needs it.
    const char* note;
  } cases[] = {
      {"21000101", '4', "7", kExitOutcome, " A senha nunca expira."},
      {"99991231", '4', "7", kExitOutcome, " A senha nunca expira."},
      {"20260615", '4', "0", kExitSuccess, " A senha expira em 000 dias (15/06/2026)."},
      {"20260615", '0', "", kExitSuccess, " A senha expira em 000 dias (15/06/2026)."},
      {"20260614", '4', "7", kExitSuccess, " A senha expira em 000 dias (14/06/2026)."},
      {"20260605", '4', "7", kExitSuccess, " A senha expira em -09 dias (05/06/2026)."},
      {"20260622", '4', "7", kExitSuccess, " A senha expira em 007 dias (22/06/2026)."},
      {"20260623", '4', "7", kExitOutcome, " A senha expira em 008 dias (23/06/2026)."},
      {"20260623", '4', "8dias", kExitSuccess, " A senha expira em 008 dias (23/06/2026)."},
      {"20260619", '4', "", kExitSuccess, " A senha expira em 004 dias (19/06/2026)."},
      {"20260620", '4', "", kExitOutcome, " A senha expira em 005 dias (20/06/2026)."},
      {"20260620", '5', "-3", kExitSuccess, " A senha expira em 005 dias (20/06/2026)."},
      {"20991231", '4', "99999", kExitSuccess, " A senha expira em 26862 dias (31/12/2099)."},
  };
  for (const auto& c : cases) {
    RunContext ctx;
    ctx.records.request.fill(' ');
    PutField(fmt::At(ctx.records.request, fmt::kReqExpiryDate), c.date);
    fmt::At(ctx.records.request, fmt::kReqWarningDays)[0] = c.warning_days;
    ctx.options['D'].value = c.days;
    // Must match the text, 0 for an empty value, since no command line is parsed here to set it.
    ctx.options['D'].length = static_cast<int>(std::string(c.days).size());
    ctx.options['D'].status = 1;
    const std::string label = std::string(c.date) + " -D" + c.days;
    EXPECT_EQ(c.exit_code, ComputePasswordExpiry(ctx, Now(), kExitOutcome)) << label;
    EXPECT_EQ(c.note, ctx.transfer.expiry_note) << label;
  }
}

// Month 13, a letter in the day, blanks and zeros all give the note "*". Both outcomes are tried
// to show that neither is replaced.
TEST(PasswordExpiry, ReplyDateThatIsNoDateLeavesTheOutcome) {
  for (const char* date : {"20261301", "2026061A", "        ", "00000000"}) {
    for (const int outcome : {kExitSuccess, kExitOutcome}) {
      RunContext ctx;
      ctx.records.request.fill(' ');
      PutField(fmt::At(ctx.records.request, fmt::kReqExpiryDate), date);
      EXPECT_EQ(outcome, ComputePasswordExpiry(ctx, Now(), outcome)) << date;
      EXPECT_EQ("*", ctx.transfer.expiry_note) << date;
    }
  }
}

}  // namespace
}  // namespace vxfer
