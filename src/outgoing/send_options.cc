// The send options applied while a file is prepared.
#include "outgoing/send_options.h"

#include <string>

#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr char kLowestObservationChar = ' ';
constexpr char kHighestObservationChar = 'z';

}  // namespace

bool IsNetworkDestination(const RunContext& ctx) {
  return !ctx.transfer.destination.empty() && ctx.transfer.destination[0] == '\\';
}

bool NamesOtherOperator(const RunContext& ctx) {
  return ctx.options['I'].length >= kOtherOperatorMinLength;
}

// The scan stops at the first character out of range or after 32, so one length comparison catches
// both faults: 33 good characters stop at 32, which differs from 33. Underscores already passed
// stay replaced even when the value is refused.
int ApplyObservation(RunContext& ctx) {
  std::string& value = ctx.options['O'].value;
  std::size_t scanned = 0;
  while (scanned < value.size() && scanned < static_cast<std::size_t>(kObservationWidth)) {
    char& c = value[scanned];
    if (c == '_') c = ' ';
    // Compared unsigned, a byte such as 0xE7 counts as 231, above 'z' (122), whether or not char
    // is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < static_cast<unsigned char>(kLowestObservationChar) ||
        byte > static_cast<unsigned char>(kHighestObservationChar)) {
      break;
    }
    ++scanned;
  }
  if (scanned != value.size()) {
    ctx.result.SetText("Observação inválida ou excede 32 caracteres."_cp);
    return 0;
  }
  PutField(fmt::At(ctx.records.request, fmt::kReqObservation), value);
  return 1;
}

// Only checks; PrepareSendFile writes the number into the request record in Complete, once the
// volumes are ready.
int CheckReferencedProtocol(RunContext& ctx) {
  const std::string& value = ctx.options.Value('N');
  if (!NamesOtherOperator(ctx) || value.size() > static_cast<std::size_t>(kProtocolWidth) ||
      ParseDecimal(value, kProtocolWidth) < 0) {
    ctx.result.SetText("Opção \"-N\" inválida ou não compatível."_cp);
    return 0;
  }
  return 1;
}

// The first match wins, so the order matters: -T with -E gives kTxnSendEvent, and -T counts only
// when both operators agree.
int ChooseSendTransaction(const RunContext& ctx) {
  if (IsNetworkDestination(ctx)) return kTxnSendNetwork;
  if (ctx.options.Given('E')) return kTxnSendEvent;
  // Compares the records, not the option, so PrepareSendFile must have normalized -I into the
  // request before this call.
  if (fmt::View(ctx.records.request, fmt::kReqOtherOperator) !=
      fmt::View(ctx.records.volume_header, fmt::kHdrOperator)) {
    return kTxnSendOtherOperator;
  }
  if (ctx.options.Given('T')) return kTxnTestSend;
  return kTxnSend;
}

}  // namespace vxfer
