// Framed messages of a server session: a 16-byte header (number, code, total length, code2,
// little-endian) followed by the payload, sent and received through the session's connection
// and the one message buffer of the run (header at 0, payload at 16).
#pragma once

namespace vxfer {

class CMySock;
class Output;
struct SessionState;

// Both take the session's message record and buffer, the connection of the session (none sets
// the failure code with the connection's wrong-state error) and where -X trace lines go (none
// without -X).

// Sends the message described by session.message (its length is the payload length; 16 is
// added in place) with the payload already at offset 16 of session.buffer, in one send.
// Returns true when the whole message went out and the session may go on. False at once, with
// nothing sent, when the session's failure flag is set. A short or failed send sets the
// failure flag and leaves code 124 with code2 the connection's last error (0 for a short
// count). An EndRequest (190) with a code other than 0 is sent but returns false and sets the
// failure flag: the session ends there.
[[nodiscard]] bool SendFramedMessage(SessionState& session, CMySock* connection, Output* trace);

// Receives one whole message into session.buffer (never more than session.capacity bytes, nor
// beyond the buffer) and copies its header into session.message. Returns true
// when a message arrived; it does not check the message number. False at once when the failure
// flag is set. On failure it sets the failure flag and leaves code 126 with code2 the
// connection's last error, or 0 when the connection closed, the receive wait expired (counted for
// the whole message, however its bytes trickle in), or the header's
// length is below 16, beyond the capacity or overtaken by the bytes received.
[[nodiscard]] bool ReceiveFramedMessage(SessionState& session, CMySock* connection, Output* trace);

}  // namespace vxfer
