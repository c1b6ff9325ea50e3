// The record template and the two control records that open every server session.
#pragma once

#include <string_view>

#include "wire/record_format.h"

namespace vxfer {

struct RunContext;

// Fills ctx.records.templ: configuration version without dots, program name and version digits,
// the operator identification in its 20-character form, the logon data and the password.
void BuildRecordTemplate(RunContext& ctx);

// Copies the template into the volume header record and the request record.
void CopyTemplateIntoRecords(RunContext& ctx);

// Writes value as `width` digits with leading zeros into a record field.
void PutDigits(fmt::Record& record, fmt::Field field, long long value);

}  // namespace vxfer
