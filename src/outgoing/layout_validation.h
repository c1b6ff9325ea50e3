// Record-by-record check of a document file against the layout rules of its document type:
// record length and CR LF delimiters, a running sequence number, the header record (prefix,
// document code, D/T indicator, CNPJ, system identifier), the trailer, and header-to-trailer
// groups. Up to ten faulty records are listed on the console.
#pragma once

#include <span>

namespace vxfer {

struct RunContext;
struct LayoutCriterion;

// The most faulty records listed before the check gives up.
inline constexpr int kMaxListedErrors = 10;

// Checks the file being sent (ctx.transfer.resolved_input, shown by the name typed) against the
// criterion named by ctx.transfer.criterion_name. A name beginning with "NIHIL" accepts the file
// unread. Stores the records read in ctx.transfer.record_count and, from a good first record, the
// CNPJ base into volume header offset 26. Returns 1 when the file is acceptable, 0 otherwise with
// the result message set.
[[nodiscard]] int ValidateLayout(RunContext& ctx);

// Checks `record` (criterion.record_length bytes) against the header rules. Returns 1, or 0 with
// the rule's own message in the result message.
[[nodiscard]] int ValidateHeaderRecord(RunContext& ctx, const LayoutCriterion& criterion,
                                       const char* record);

// The same for the record at the start of the work buffer, under the criterion named by
// ctx.transfer.criterion_name (0 with the criterion's message when it cannot be used).
[[nodiscard]] int ValidateHeaderRecord(RunContext& ctx);

}  // namespace vxfer
