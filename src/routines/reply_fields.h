// The fields of the server's last reply that a routine's completion takes as numbers: the
// protocol number of a send and of a verification, the password expiry date and warning days of
// the tests. They are checked as digits before anything is written, shown or logged from them.
#pragma once

namespace vxfer {

struct RunContext;

// The protocol error of a reply whose number fields are not digits: code 126 (the reply could
// not be taken) with code2 EPROTO.
int ReplyProtocolErrorCode2();

// True when every number field the completion of ctx's transaction reads from the reply is made
// of digits. Otherwise false, with the session's code and code2 set to the protocol error.
[[nodiscard]] bool ReplyDigitsCheck(RunContext& ctx);

}  // namespace vxfer
