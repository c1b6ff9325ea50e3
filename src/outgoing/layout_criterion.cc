// Reading and checking the layout rules of one document type.
#include "outgoing/layout_criterion.h"

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

int Number(std::string_view field) { return ParseDecimal(field, -1); }

// A position with a width fits when the rule is off or its last byte is inside the record.
bool Fits(int position, int width, int record_length) {
  if (position <= 0) return true;
  // A width of 8 at position 93 ends at byte 100 and fits a record of 100; at position 94 it does
  // not. The 64-bit sum cannot overflow for a position near the int limit.
  return static_cast<std::int64_t>(position) + width - 1 <= record_length;
}

bool PrefixFits(int length, const std::string& text, int record_length) {
  if (length <= 0) return true;
  // The prefix comparisons read length bytes from both the record and the text, so both must hold
  // that many.
  return length <= record_length && static_cast<std::size_t>(length) <= text.size();
}

bool Consistent(const LayoutCriterion& c) {
  const int len = c.record_length;
  if (len < 0 || static_cast<std::size_t>(len) > kWorkBufferSize) return false;
  if (c.name.size() > static_cast<std::size_t>(kMaxLayoutText)) return false;
  if (c.delimited() && len < 2) return false;  // the CR LF tests look at the last two bytes
  // The width is bounded because layout validation keeps the expected sequence in an array of
  // kMaxLayoutText + 1 characters, terminator included. A width of 0 is allowed and compares no
  // bytes.
  if (c.sequence_position > 0 && (c.sequence_width < 0 || c.sequence_width > kMaxLayoutText)) {
    return false;
  }
  return PrefixFits(c.header_prefix_length, c.header_prefix, len) &&
         PrefixFits(c.trailer_prefix_length, c.trailer_prefix, len) &&
         Fits(c.document_position, kDocumentCodeWidth, len) &&
         Fits(c.sequence_position, c.sequence_width, len) && Fits(c.indicator_position, 1, len) &&
         Fits(c.cnpj_position, c.cnpj_width(), len) &&
         Fits(c.header_system_position, kSystemIdWidth, len) &&
         Fits(c.trailer_system_position, kSystemIdWidth, len);
}

}  // namespace

int LoadLayoutCriterion(RunContext& ctx, std::string_view name, LayoutCriterion* out) {
  const std::string shown(name);
  const auto refuse = [&]() {
    ctx.result.Set("Desapareceu critério %s para consistência."_cp, shown.c_str());
    return 0;
  };
  if (name.size() > static_cast<std::size_t>(kMaxLayoutText)) return refuse();
  if (LookupConfiguration(ctx.config, kTabCrt, 1, kLayoutFieldCount, name, {}) !=
      kLayoutFieldCount) {
    return refuse();
  }
  const auto& f = ctx.config.fields;
  // Filled in a local so that *out is written only once Consistent has accepted the entry; a
  // refusal leaves the caller's criterion as it was.
  LayoutCriterion c;
  c.record_length = Number(f[1]);
  c.options = Number(f[2]);
  c.header_prefix = std::string(f[3]);
  c.header_prefix_length = Number(f[4]);
  c.document_position = Number(f[5]);
  c.trailer_prefix = std::string(f[6]);
  c.trailer_prefix_length = Number(f[7]);
  c.sequence_position = Number(f[8]);
  c.sequence_field = Number(f[9]);
  // With the sequence rule off, slot 9 is ignored and the width is 7, which still sizes the
  // running record number that layout validation shows in its messages.
  c.sequence_width = c.sequence_position > 0 ? c.sequence_field : kDefaultSequenceWidth;
  c.indicator_position = Number(f[10]);
  c.cnpj_position = Number(f[11]);
  c.header_system_position = Number(f[12]);
  c.trailer_system_position = Number(f[13]);
  c.name = shown;  // the name asked for: the one its messages show
  if (!Consistent(c)) return refuse();
  *out = std::move(c);
  return 1;
}

}  // namespace vxfer
