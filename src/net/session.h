// The session driver: one server transaction over one TCP connection. It seals the
// identification message, connects, identifies the operator, checks the server's echo, moves one
// volume's data block by block and collects the server's final answer.
#pragma once

#include "wire/protocol_codes.h"

namespace vxfer {

class CMySock;
struct RunContext;

// Runs one session for the transaction ctx.transfer.transaction_number (below 31 a send of the
// encrypted volume file ctx.paths.volume_file, 31 to 60 a reception, 61 and above
// identification only), with the control records, host and port, block size, compression flag,
// volume counters and extra text of ctx. Returns:
//   kSessionAccepted (0)   the server accepted: code 0 after 111 (identification only) or 191;
//   kSessionOutcome71 (1)  the server ended the session with code 71;
//   kSessionFailed (2)     failure after the connection was attempted;
//   kSessionNotStarted (3) failure before connecting (volume file unusable, sealing failed);
//   kSessionNoSocket (4)   the socket could not be created.
// ctx.session.message keeps the last code and code2 for the result message: the server's codes,
// or a local code (77, 121, 123, 124, 125, 126, 57, ...) with its detail. The control records are
// left as the identification reply made them; the host text may have ", IP=<address>" appended.
// The connection is closed and the volume file handle released on every return.
[[nodiscard]] int RunSession(RunContext& ctx);

// RunSession over `connection`, already connected to its peer (an in-process peer of the tests
// and the fuzzing): the same preparation, identification, exchange and result, without creating
// or connecting a socket. The connection stays the caller's.
[[nodiscard]] int RunSessionOver(RunContext& ctx, CMySock& connection);

// Sending path: puts the next block of the open encrypted volume file (never beyond the volume
// data size) into the payload and sets the message length. The blocks are read ahead by a
// thread of their own (ctx.session.read_ahead, started at the first block), each read's outcome
// kept for the block it belongs to. Returns 0, or -1 after abandoning the session with
// EndTransfer(57, system error number) when nothing could be read. Closes the file once the
// whole volume has been read.
[[nodiscard]] int SendNextBlock(RunContext& ctx);

// Prepares the EndRequest (190, no payload, code and code2, last sent 190). With a code other
// than 0 it is sent at once and the session ends (failure flag set); with code 0 the exchange
// loop sends it and awaits the server's EndReply.
void EndTransfer(RunContext& ctx, int code, int code2);

}  // namespace vxfer
