// The record template and the two control records.
#include "routines/control_records.h"

#include <algorithm>
#include <string>

#include "run/run_context.h"
#include "util/decimal.h"
#include "util/operator_id.h"
#include "util/text_field.h"

namespace vxfer {

// Blanks the whole record first, so bytes that no field covers stay blank. The configuration
// version loses only its dots: 1.2.3 becomes 123. IdentifyOperator must have run before, as it
// sets the operator's id and passwords.
void BuildRecordTemplate(RunContext& ctx) {
  fmt::Record& t = ctx.records.templ;
  t.fill(' ');
  std::string version;
  for (char c : ctx.config.version) {
    if (c != '.') version.push_back(c);
  }
  PutField(fmt::At(t, fmt::kTplConfigVersion), version);
  PutUpperField(fmt::At(t, fmt::kTplProgram), ctx.identity.base_name);
  std::string digits;
  for (char c : ctx.identity.version) {
    // Keeps the first four digits and skips everything else: 10.2.35 gives 1023.
    if (c >= '0' && c <= '9' && digits.size() < 4) digits.push_back(c);
  }
  PutField(fmt::At(t, fmt::kTplProgramVersion), digits);
  PutField(fmt::At(t, fmt::kTplZeros26), "0000000000");
  auto id = fmt::At(t, fmt::kTplOperator);
  const std::string_view kept(ctx.op.id.data(), ctx.op.id.size());
  if (NormalizeOperatorId(id, kept) != 0) PutField(id, kept);
  PutField(fmt::At(t, fmt::kTplZeros80), "0000000000000000");
  // Copied byte for byte, since new_password may hold random filler; std::copy takes the whole
  // source, so each field must be at least as wide.
  std::copy(ctx.op.new_password.begin(), ctx.op.new_password.end(),
            fmt::At(t, fmt::kTplLogonData).begin());
  std::copy(ctx.op.password.begin(), ctx.op.password.end(), fmt::At(t, fmt::kTplPassword).begin());
}

// Replaces both records whole, so fields set in them directly, such as CheckDocument's, must be
// written afterwards.
void CopyTemplateIntoRecords(RunContext& ctx) {
  ctx.records.volume_header = ctx.records.templ;
  ctx.records.request = ctx.records.templ;
}

void PutDigits(fmt::Record& record, fmt::Field field, long long value) {
  FormatDecimal64(fmt::At(record, field), value, nullptr, field.width);
}

}  // namespace vxfer
