// Checking the number fields of the server's reply.
#include "routines/reply_fields.h"

#include <cerrno>
#include <initializer_list>

#include "run/run_context.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

bool FieldsAreDigits(const fmt::Record& record, std::initializer_list<fmt::Field> fields) {
  for (const fmt::Field f : fields) {
    if (!AllDigits(fmt::View(record, f))) return false;
  }
  return true;
}

}  // namespace

int ReplyProtocolErrorCode2() { return EPROTO; }

bool ReplyDigitsCheck(RunContext& ctx) {
  const fmt::Record& reply = ctx.records.request;
  const int txn = ctx.transfer.transaction_number;
  MessageRecord& m = ctx.session.message;
  bool digits = true;
  if (IsSendTransaction(txn) && txn != kTxnSendNetwork) {
    // The protocol number the send was stored under, for the protocol number file.
    digits = FieldsAreDigits(reply, {fmt::kReqProtocol});
  } else if (txn == kTxnVerify && (m.code2 & 2) != 0) {
    // The protocol number of the file that awaits reception.
    digits = FieldsAreDigits(reply, {fmt::kReqProtocol});
  } else if ((txn == kTxnTestTransaction || txn == kTxnTestLastLogon) && ctx.options.Given('D')) {
    digits = FieldsAreDigits(reply, {fmt::kReqExpiryDate, fmt::kReqWarningDays});
  }
  if (digits) return true;
  m.code = kCodeReceiveFailed;
  m.code2 = ReplyProtocolErrorCode2();
  return false;
}

}  // namespace vxfer
