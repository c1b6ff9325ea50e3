// The steps of a session that the driver composes: the sealing of the identification message,
// the handling of the identification reply, and the blocks of the data phase. Shared by the
// session's own files only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/session.h"

namespace vxfer::session_detail {

// One running session: its request (a working copy the session updates), and what it works with.
struct Session {
  SessionRequest request;
  SessionLinks links;

  SessionState& state() { return links.state; }
  MessageRecord& message() { return links.state.message; }
  ControlRecords& records() { return request.records; }
};

// Makes the session's buffer hold at least `bytes` bytes (it only grows).
void EnsureBuffer(Session& session, std::size_t bytes);

// The host text after connecting: a host given by name (not beginning with a digit 1 to 9) gets
// ", IP=" and the peer's dotted address, the whole cut to the 63 characters of the host field.
std::string HostWithPeerAddress(std::string host, std::string_view peer_address);

// Sending session: opens the source's volume, reads its plain header into the volume header
// record and its sealed header into payload bytes 0..127, and fills the request record's size
// fields. 0, or kSessionNotStarted with code 77 and its code2.
[[nodiscard]] int OpenSendingVolume(Session& session);

// Seals the control records into the payload, keeps the echo reference and appends the
// encrypted extra text. Returns the payload length, or -1 with code 125 and the transform's
// result when sealing fails.
[[nodiscard]] int SealIdentification(Session& session);

// What the driver does after an identification reply.
enum class ReplyOutcome {
  kContinue,  // the data phase has begun: go on with the exchange loop
  kFinished,  // go to the result with the code now in the message record
  kFailed,    // the reply was refused: result 2 with the code now in the message record
};
ReplyOutcome HandleIdentifyReply(Session& session);

// Sending path: puts the source's next block (never beyond the volume data size) into the
// payload and sets the message length. Returns 0, or -1 after abandoning the session with
// EndTransfer(57, system error number) when nothing could be read. Closes the source once the
// whole volume has been read.
[[nodiscard]] int SendNextBlock(Session& session);

// Receiving path, for each BlockReply (131) with the block in the payload (message length - 16
// bytes). A block that is empty or goes past the volume data size the server announced abandons
// the session (code 126, code2 EPROTO). Otherwise, when more blocks are expected, sends the next
// BlockRequest (130, length 0, code 0) at once and marks it sent (kSessionRequestSent), so that
// the server prepares the next block while the sink stores this one; after the last block, what
// FinishReceivedVolume prepares. A write failure the sink reports abandons the session (code
// 126, code2 its errno) at the next block or at the last. Returns 0 while more blocks are
// expected, -1 when the volume is finished or the session has been abandoned.
[[nodiscard]] int StoreReceivedBlock(Session& session);

// The volume is complete: the sink closes, checks and restores it, and the EndRequest is
// prepared with what it says: code 0 for the exchange loop to send, or a failure code sent at
// once. Returns -1.
int FinishReceivedVolume(Session& session);

// Prepares the EndRequest (190, no payload, code and code2, last sent 190). With a code other
// than 0 it is sent at once and the session ends (failure flag set); with code 0 the exchange
// loop sends it and awaits the server's EndReply.
void EndTransfer(Session& session, int code, int code2);

}  // namespace vxfer::session_detail
