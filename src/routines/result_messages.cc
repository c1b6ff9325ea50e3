// Result messages from the message table, with placeholders.
#include "routines/result_messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/configuration.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/operator_id.h"
#include "util/text_field.h"

namespace vxfer {
namespace {

// Builds the operator's message for a result from the rows of TabMen. ComposeResultMessage takes
// the first row that fits code, code2 and transaction, cuts off its severity digit and walks
// through the text once, asking Placeholder for the value of each two-digit number after a percent
// sign. Inserted values are not scanned again, so a percent sign in a server field or a path stays
// as it is. Without a fitting row a built-in text goes through the same expansion.
constexpr int kMessageFields = 5;
constexpr std::size_t kMaxPathText = 255;

bool FieldMatches(std::string_view field, int value) {
  if (field.substr(0, 2) == "-1") return true;
  return ParseDecimal(field, -1) == value;
}

// A number of up to 5 digits (the last 5 when longer), without sign, zeros or blanks in front.
std::string ShortNumber(long long value) {
  const long long magnitude = value < 0 ? -value : value;
  char field[5];
  // The picture blanks leading zeros but keeps the last digit, so 7 comes out as four blanks and
  // 7, and 0 still leaves one digit after the loop below.
  FormatDecimal64(field, magnitude, "ZZZZ9", 5);
  std::string_view digits(field, 5);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  return std::string(digits);
}

std::string Trimmed(std::string_view text) { return std::string(TrimRight(text)); }

std::string ServerText(std::string_view text) { return WithoutControlBytes(TrimRight(text)); }

std::string CutPath(const std::string& text) {
  // Cutting comes before trimming, so that a cut just after a blank leaves none at the end.
  return Trimmed(std::string_view(text).substr(0, std::min(text.size(), kMaxPathText)));
}

// The text of placeholder n, or false when n names none.
bool Placeholder(const RunContext& ctx, int n, int transaction, const fmt::Record& header,
                 const fmt::Record& request, int code, int code2, std::string* out) {
  switch (n) {
    // Fields of the control records, which after a session hold the server's reply: its text
    // reaches the console, the log and the message file without control bytes.
    case 1: *out = ServerText(FormatOperatorId(fmt::View(header, fmt::kHdrOperator))); return true;
    case 2: *out = ServerText(FormatOperatorId(fmt::View(request, fmt::kReqOtherOperator))); return true;
    case 3: *out = ServerText(fmt::View(header, fmt::kHdrProtocol)); return true;
    case 4: *out = ServerText(fmt::View(request, fmt::kReqTransaction)); return true;
    case 5: *out = ServerText(fmt::View(header, fmt::kHdrDocument)); return true;
    case 6: *out = ServerText(fmt::View(request, fmt::kReqErrorCode)); return true;
    case 11: {
      char text[16];
      std::snprintf(text, sizeof text, "%02d", transaction);
      *out = text;
      return true;
    }
    case 12: *out = ShortNumber(code); return true;
    case 13: *out = ShortNumber(code2); return true;
    // The remainders lose their leading zeros as well: with code 12005, %14 and %16 both give 5,
    // and %18 gives 2005.
    case 14: *out = ShortNumber(code % 100); return true;
    case 15: *out = ShortNumber(code2 % 100); return true;
    case 16: *out = ShortNumber(code % 1000); return true;
    case 17: *out = ShortNumber(code2 % 1000); return true;
    case 18: *out = ShortNumber(code % 10000); return true;
    case 19: *out = ShortNumber(code2 % 10000); return true;
    case 21: *out = ctx.settings.host.substr(0, std::min<std::size_t>(ctx.settings.host.size(), 64)); return true;
    case 22: *out = CutPath(ctx.transfer.target_file); return true;
    case 23: *out = CutPath(ctx.options.first_positional); return true;
    case 24: *out = CutPath(ctx.identity.exe_directory); return true;
    case 25: *out = CutPath(ctx.transfer.destination); return true;
    default: return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int ComposeResultMessage(RunContext& ctx, int transaction, const fmt::Record& header,
                         const fmt::Record& request, int code, int code2) {
  std::string text = "Erro %12/%13 na rotina %11 não previsto."_cp;
  int severity = 0;
  for (int row = 1;; ++row) {
    const int fields = LookupConfiguration(ctx.config, kTabMen, row, kMessageFields, "", "");
    if (fields <= 0) break;
    // A row too short to hold a text is passed over; the search ends at the first row number that
    // yields no fields.
    if (fields < 4) continue;
    const auto& f = ctx.config.fields;
    // The first match wins, so a row with -1 fields hides more specific rows that come after it.
    if (FieldMatches(f[0], code) && FieldMatches(f[1], code2) && FieldMatches(f[2], transaction)) {
      text.assign(f[3]);
      // A text that should itself begin with 0 to 3 needs a mark in front: "02 arquivos" gives
      // severity 0 and "2 arquivos".
      if (!text.empty() && text[0] >= '0' && text[0] <= '3') {
        severity = text[0] - '0';
        text.erase(0, 1);
      }
      break;
    }
  }

  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i >= text.size()) break;
      c = text[i];
      if (c == 'n') {
        out += "\r\n";
        continue;
      }
    }
    if (c == '%') {
      if (i + 2 < text.size() && IsDigit(text[i + 1]) && IsDigit(text[i + 2])) {
        const int n = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        std::string value;
        if (Placeholder(ctx, n, transaction, header, request, code, code2, &value)) {
          out += value;
          // Leaves i on the second digit; the loop's own step moves past it.
          i += 2;
          continue;
        }
      }
      // Not a placeholder: the percent sign is dropped and the next character written as it is.
      if (++i >= text.size()) break;
      // "100%%" becomes "100%", and "%99", which names no placeholder, becomes "99".
      out.push_back(text[i]);
      continue;
    }
    out.push_back(c);
  }
  ctx.result.SetText(out);
  return severity;
}

}  // namespace vxfer
