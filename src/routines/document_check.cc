// The document check against table TabArq and the operator's rights.
#include "routines/document_check.h"

#include <array>
#include <string>

#include "config/configuration.h"
#include "run/run_context.h"
#include "run/text_tools.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr std::size_t kAttributeChars = 19;  // field 2 is split over its first 19 characters
constexpr std::size_t kListCodeWidth = 4;

bool InInstitutionList(std::string_view list, std::string_view document) {
  const std::string_view code = document.substr(0, std::min(document.size(), kListCodeWidth));
  for (std::size_t at = 0; at + kListCodeWidth <= list.size(); at += kListCodeWidth) {
    if (list.substr(at, kListCodeWidth) == code) return true;
  }
  return false;
}

// The third '/' part of the attributes (first 19 characters, upper case), or "*".
std::string DocumentTransaction(std::string_view attributes) {
  std::array<char, kAttributeChars + 1> text{};
  CopyField(text, attributes, static_cast<int>(kAttributeChars), kFieldUpper | kFieldTerminate);
  std::array<std::string_view, 3> parts{};
  if (SplitTokens(text, 0, parts, '/') != 3) return "*";
  return std::string(
      parts[2].substr(0, std::min<std::size_t>(parts[2].size(), kDocumentTransactionSize)));
}

}  // namespace

int CheckDocument(RunContext& ctx) {
  const std::string& value = ctx.options.Value('D');
  const int found = LookupConfiguration(ctx.config, kTabArq, 1, kDocumentFieldCount, value, {});
  if (ctx.transfer.destination != "*") return 0;
  if (found < kDocumentFieldCount || value.size() < 4 || value.size() > 5) return 0;
  // The fields view the lookup's buffer: keep copies before anything else looks up.
  const std::string code(ctx.config.fields[0]);
  const std::string attributes(ctx.config.fields[1]);
  const std::string destination(ctx.config.fields[2]);
  const std::string criterion(ctx.config.fields[3]);

  const int rights = ParseDecimal(attributes, -1);
  if ((rights & kDocumentByInstitution) && !ctx.op.document_list.empty() &&
      InInstitutionList(ctx.op.document_list, code)) {
    // Or rather than add: the right must not carry into the next bit when it is already held.
    ctx.op.rights |= kDocumentByInstitution;
  }
  if (rights != kDocumentOpen &&
      ((rights & kDocumentRightsMask) == 0 || (rights & ctx.op.rights) == 0)) {
    return 0;
  }
  ctx.transfer.document_transaction = DocumentTransaction(attributes);
  PutUpperField(fmt::At(ctx.records.volume_header, fmt::kHdrDocument), code);
  PutUpperField(fmt::At(ctx.records.volume_header, fmt::kHdrDestination), destination);
  ctx.transfer.criterion_name = criterion;
  return 1;
}

}  // namespace vxfer
