// The session driver: one server transaction over one TCP connection. It seals the
// identification message, connects, identifies the operator, checks the server's echo, moves one
// volume's data block by block (from a block source, or into a block sink) and collects the
// server's final answer.
#pragma once

#include <cstdint>

#include "net/session_request.h"
#include "wire/protocol_codes.h"

namespace vxfer {

class BlockSink;
class BlockSource;
class CMySock;
class Output;
struct CryptoState;

// What a session works with besides its request: the run's message record and buffer, the
// cryptographic state and transform handle that seal the identification, the output (messages
// and progress; `trace` for the -X lines, none without -X), and the data phase's source (a send)
// or sink (a reception); the one the transaction does not use may be null.
struct SessionLinks {
  SessionState& state;
  CryptoState& crypto;
  std::int32_t transform_handle = 0;
  Output& output;
  Output* trace = nullptr;
  BlockSource* source = nullptr;
  BlockSink* sink = nullptr;
};

// Runs one session for request.transaction. The outcome's result is:
//   kSessionAccepted (0)   the server accepted: code 0 after 111 (identification only) or 191;
//   kSessionOutcome71 (1)  the server ended the session with code 71;
//   kSessionFailed (2)     failure after the connection was attempted;
//   kSessionNotStarted (3) failure before connecting (volume unusable, sealing failed);
//   kSessionNoSocket (4)   the socket could not be created.
// links.state.message keeps the last code and code2 for the result message (copied into the
// outcome): the server's codes, or a local code (77, 121, 123, 124, 125, 126, 57, ...) with its
// detail. The outcome's records are left as the identification reply made them; its host text
// may have ", IP=<address>" appended. The connection is closed and the source released on every
// return.
[[nodiscard]] SessionOutcome DriveSession(const SessionRequest& request, SessionLinks links);

// DriveSession over `connection`, already connected to its peer (an in-process peer of the tests
// and the fuzzing): the same preparation, identification, exchange and result, without creating
// or connecting a socket. The connection stays the caller's.
[[nodiscard]] SessionOutcome DriveSessionOver(const SessionRequest& request, SessionLinks links,
                                              CMySock& connection);

}  // namespace vxfer
