// One session of a routine: the request built from the run, the block source of a send or the
// sink of a reception, and the session's outcome copied back into the run.
#pragma once

#include "wire/protocol_codes.h"

namespace vxfer {

class CMySock;
struct RunContext;

// Runs one session for the transaction ctx.transfer.transaction_number (below 31 a send of the
// encrypted volume file ctx.paths.volume_file, 31 to 60 a reception, 61 and above
// identification only), with the control records, host and port, block size, compression flag,
// volume counters and extra text of ctx; the volume file's digits are set to the current volume
// first. Returns the session's result (kSessionAccepted ... kSessionNoSocket, see DriveSession);
// ctx.session.message keeps the last code and code2 for the result message. The control records,
// the host text, and for a reception the block size and volume count come back into ctx as the
// session left them.
[[nodiscard]] int RunSession(RunContext& ctx);

// RunSession over `connection`, already connected to its peer (an in-process peer of the tests
// and the fuzzing). The connection stays the caller's.
[[nodiscard]] int RunSessionOver(RunContext& ctx, CMySock& connection);

}  // namespace vxfer
