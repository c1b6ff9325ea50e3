// The server's checks of a request and its identification-only transactions.
#include "sessions/transactions.h"

#include <algorithm>

#include "protocol/server_codes.h"
#include "stores/local_dates.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"

namespace vxfer::server {
namespace {

// Record fields have a fixed width, so the padding on the right is trimmed before values are
// compared or measured.
std::string Field(const fmt::Record& r, fmt::Field f) {
  return std::string(TrimRight(fmt::View(r, f)));
}

// Returns -1 for an empty text or one with a non-digit, which callers can tell from a real number:
// "0012" gives 12, "1.2" gives -1.
long DigitsValue(const std::string& digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(digits);
}

// The expiry date and the default warning days, for T's password report.
void PutExpiry(ServerServices& services, OpenedRequest& opened, const std::string& expires) {
  PutField(fmt::At(opened.request, fmt::kReqExpiryDate), expires);
  // The field takes a single digit, hence the clamp: a setting of 14 is sent as '9', a negative
  // one as '0'.
  fmt::At(opened.request, fmt::kReqWarningDays)[0] =
      static_cast<char>('0' + std::clamp(services.settings.warning_days, 0, 9));
}

// Compares whole list items, so "T1" does not match an entry "T12". The list is upper-cased but
// the requested name is taken as it came, and blanks around commas are not trimmed.
bool Authorized(const OperatorRecord& op, const std::string& transaction) {
  if (op.transactions == "*") return true;
  std::string list = op.transactions;
  for (char& c : list) c = ToUpperAscii(c);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // After the last comma, comma is npos and the length is far too large, which substr cuts to
    // the end of the list. For "T1,T2" the passes compare "T1", then "T2" from position 3.
    if (list.substr(start, comma - start) == transaction) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

// Runs after CheckRequest has accepted the old password, even an expired one. The new password
// must have 6 to 8 characters once its padding is trimmed, hold no blank and differ from the old;
// a refusal comes before the store is touched.
Decision PasswordChange(ServerServices& services, OpenedRequest& opened) {
  Decision d;
  // The request is a copy of the record template: the new password is its logon data.
  const std::string new_password = Field(opened.request, fmt::kTplLogonData);
  const std::string old_password = Field(opened.request, fmt::kReqPassword);
  if (new_password.size() < 6 || new_password.size() > 8 ||
      new_password.find(' ') != std::string::npos || new_password == old_password) {
    return Decision{true, kResultNewPasswordRefused, 0, "new password refused"};
  }
  const std::string expires = AddDays(LocalDate(), services.settings.password_days);
  std::string error;
  if (!services.operators->ChangePassword(opened.Id20(), new_password, expires, &error) ||
      !services.operators->RecordLogon(opened.Id20(), LocalStamp(), &error)) {
    return Decision{true, kResultStorageFailed, 0, error};
  }
  // Uses the newly computed date, not the operator record read at logon, which still holds the old
  // expiry.
  PutExpiry(services, opened, expires);
  d.note = "password changed, expires " + expires;
  return d;
}

}  // namespace

// Checks run from cheap to costly: the request's form, the lock after wrong passwords, the logon
// itself, then the operator's rights. CheckLogon fills op, so the rights can be tested only after
// it.
int CheckRequest(ServerServices& services, const OpenedRequest& opened, OperatorRecord* op,
                 bool* expired) {
  *expired = false;
  const int block_size = ParseDecimal(fmt::View(opened.request, fmt::kReqBlockSize), 8);
  if (block_size < fmt::kMinBlockSize || block_size > fmt::kMaxBlockSize) return kResultMalformed;
  if (RecordOfId20(opened.Id20()).institution.empty()) return kResultMalformed;

  const int txn = opened.transaction;
  const std::string key = KeyOfId20(opened.Id20());
  LogonThrottle* throttle = services.logon_throttle;
  // While the lock lasts the password is not checked, so even the right one is refused, with the
  // same code as a wrong one. Without a throttle the time is 0 and the logon goes ahead.
  if (const std::int64_t locked = throttle ? throttle->LockedMs(key) : 0; locked > 0) {
    services.log->Write("operator " + key + " locked for " + std::to_string(locked) +
                        " ms more after wrong passwords: logon refused unchecked");
    return kResultWrongPassword;
  }
  const LogonCheck check = services.operators->CheckLogon(
      opened.Id20(), fmt::View(opened.request, fmt::kReqPassword), LocalDate(), op);
  if (throttle && check == LogonCheck::kWrongPassword) {
    if (const std::int64_t lock = throttle->Failed(key); lock > 0) {
      services.log->Write("operator " + key + " locked for " + std::to_string(lock) +
                          " ms after repeated wrong passwords");
    }
  } else if (throttle && check != LogonCheck::kUnknownOperator &&
             check != LogonCheck::kStateUnreadable) {
    throttle->Succeeded(key);
  }
  switch (check) {
    case LogonCheck::kStateUnreadable:
      // Not the operator's fault: the session's log line says which file cannot be read.
      return kResultStorageFailed;
    case LogonCheck::kUnknownOperator:
      return kResultUnknownOperator;
    case LogonCheck::kWrongPassword:
      return kResultWrongPassword;
    case LogonCheck::kExpired:
      // An expired password still admits the two transactions that deal with it: changing the
      // password and testing the last logon. The flag tells the latter to answer negatively.
      if (txn != kTxnPasswordChange && txn != kTxnTestLastLogon) return kResultPasswordExpired;
      *expired = true;
      break;
    case LogonCheck::kOk:
      break;
  }
  if (IsSendTransaction(txn) && !(op->rights & kRightSend)) return kResultNotAuthorized;
  // Verify tells whether a file is waiting, so it needs the receive right although it is not a
  // reception. Transactions outside these groups need no right here.
  if ((IsReceiveTransaction(txn) || txn == kTxnVerify) && !(op->rights & kRightReceive)) {
    return kResultNotAuthorized;
  }
  return kResultAccepted;
}

namespace {

// The logon is recorded before the reply is prepared, so the client gets no positive answer for a
// logon that could not be stored.
Decision AnswerLogon(ServerServices& services, OpenedRequest& opened, const OperatorRecord& op) {
  std::string error;
  if (!services.operators->RecordLogon(opened.Id20(), LocalStamp(), &error)) {
    return Decision{true, kResultStorageFailed, 0, error};
  }
  PutExpiry(services, opened, op.expires);
  Decision d;
  d.note = "logon";
  return d;
}

Decision AnswerVerify(ServerServices& services, OpenedRequest& opened) {
  // Both records start as copies of one template; a document code (option -D) is the only
  // thing that makes the volume header's bytes 1..5 differ from the request's.
  const auto document = fmt::View(opened.header, fmt::kHdrDocument);
  const bool named = document != fmt::View(opened.request, fmt::kReqErrorCode);
  const auto file = services.awaiting->FindFor(opened.Id20(), named ? document : "");
  Decision d;
  // The protocol number found is written into the request record, which returns to the client in
  // the sealed reply. Finding nothing is an ordinary answer too, not an end with an error code.
  if (file) {
    d.code2 = kCode2FileWaiting;
    PutField(fmt::At(opened.request, fmt::kReqProtocol), file->protocol);
    d.note = "file " + file->protocol + " waiting";
  } else {
    d.note = "nothing waiting";
  }
  return d;
}

Decision AnswerTestTransaction(ServerServices& services, OpenedRequest& opened,
                               const OperatorRecord& op) {
  Decision d;
  const std::string name = Field(opened.request, fmt::kReqTransaction);
  // A missing authorization is the result of the test, not a refusal: the reply is still sealed
  // and sent, with the negative answer in code2.
  if (!Authorized(op, name)) d.code2 = kCode2Negative;
  PutExpiry(services, opened, op.expires);
  d.note = "transaction '" + name + (d.code2 ? "' not authorized" : "' authorized");
  return d;
}

Decision AnswerTestVersion(ServerServices& services, OpenedRequest& opened) {
  const long latest = DigitsValue(services.settings.latest_version);
  const long client = DigitsValue(Field(opened.header, fmt::kTplProgramVersion));
  // With 210 as latest, a client at 205 is ended with 210 in code2. A latest version that is not a
  // number gives -1 and turns the check off, while an unreadable client version counts as older
  // than any numeric one.
  if (latest >= 0 && latest > client) {
    return Decision{true, kResultNewerVersion, static_cast<int>(latest),
                    "newer version " + services.settings.latest_version};
  }
  Decision d;
  d.note = "version up to date";
  return d;
}

Decision AnswerEventReport(ServerServices& services, OpenedRequest& opened,
                           const OperatorRecord& op) {
  std::string error;
  // The operator's institution decides where the event is recorded, and a failed write ends the
  // session with the storage code.
  if (!services.events->Record(op.institution, EventLine(opened), &error)) {
    return Decision{true, kResultStorageFailed, 0, error};
  }
  Decision d;
  d.note = "event report " + std::string(fmt::View(opened.header, fmt::kHdrEvent));
  return d;
}

}  // namespace

// Handlers answer by editing opened in place and returning a Decision. The caller seals the
// records afterwards, so a field meant for the client must be written before the handler returns.
Decision AnswerIdentifyOnly(ServerServices& services, OpenedRequest& opened,
                            const OperatorRecord& op, bool expired) {
  Decision d;
  switch (opened.transaction) {
    case kTxnLogon:
      return AnswerLogon(services, opened, op);
    case kTxnPasswordChange:
      return PasswordChange(services, opened);
    case kTxnVerify:
      return AnswerVerify(services, opened);
    case kTxnTestTransaction:
      return AnswerTestTransaction(services, opened, op);
    case kTxnTestStoreText:
      PutField(fmt::At(opened.request, fmt::kReqStoreText), services.settings.notice);
      d.note = "text to store";
      return d;
    case kTxnTestLastLogon:
      // Negative when the password has expired or no logon was ever recorded. This test does not
      // record a logon itself, so asking does not change the next answer.
      if (expired || op.last_logon.empty()) d.code2 = kCode2Negative;
      PutExpiry(services, opened, op.expires);
      d.note = d.code2 ? "last logon not valid" : "last logon valid";
      return d;
    case kTxnTestVersion:
      return AnswerTestVersion(services, opened);
    // These tests leave the records unchanged; getting this far already shows that the connection,
    // the sealed records and the logon work.
    case kTxnTestConnectivity:
    case kTxnTestS:
    case kTxnTestR:
      d.note = "test";
      return d;
    case kTxnDownloadOperator:
    case kTxnDownloadEvent:
      return AnswerEventReport(services, opened, op);
    default:
      return Decision{true, kResultNotServed, 0, "transaction not served"};
  }
}

}  // namespace vxfer::server
