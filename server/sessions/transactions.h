// What the server answers to an opened identification: the checks every request passes (fields
// that parse, the operator's logon and rights) and the answers of the identification-only
// transactions (logon, password change, verification, the tests of routine T).
#pragma once

#include <string>

#include "sessions/server_services.h"
#include "stores/operators_store.h"
#include "wire/record_format.h"

namespace vxfer::server {

// The two control records of an IdentifyRequest, opened, with its transaction number and the
// decrypted extra text ("*" when there is none). The reply is built from these records.
struct OpenedRequest {
  fmt::Record header{};
  fmt::Record request{};
  int transaction = 0;
  std::string extra_text = "*";

  std::string Id20() const { return std::string(fmt::View(header, fmt::kHdrOperator)); }
};

// The answer to an identification.
struct Decision {
  bool end = false;  // answer with an EndReply (191) carrying code and code2, not an IdentifyReply
  int code = 0;
  int code2 = 0;     // an IdentifyReply's code2 bits (kCode2Negative, kCode2FileWaiting)
  std::string note;  // for the session log
};

// The line an event report (R -E, D -E, D -I) leaves in the institution's event file.
std::string EventLine(const OpenedRequest& opened);

// Checks the request's common fields and the operator's logon and rights. Returns 0, or the
// result code to end the session with. *op receives the operator's record; *expired tells that
// the password has expired, which only the password change (65) and the logon test (66) accept.
[[nodiscard]] int CheckRequest(ServerServices& services, const OpenedRequest& opened,
                               OperatorRecord* op, bool* expired);

// The answer to an identification-only transaction (61 and above); may write the reply fields
// of the request record (protocol number, expiry date, warning days, text to store).
Decision AnswerIdentifyOnly(ServerServices& services, OpenedRequest& opened,
                            const OperatorRecord& op, bool expired);

}  // namespace vxfer::server
