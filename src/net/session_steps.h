// The steps of a session that the driver composes: the encrypted volume file of a send, the
// sealing of the identification message and the handling of the identification reply. Shared by
// the session's own files only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxfer {

struct RunContext;

namespace session_detail {

// Makes ctx.session.buffer hold at least `bytes` bytes (it only grows).
void EnsureBuffer(RunContext& ctx, std::size_t bytes);

// The host text after connecting: a host given by name (not beginning with a digit 1 to 9) gets
// ", IP=" and the peer's dotted address, the whole cut to the 63 characters of the host field.
std::string HostWithPeerAddress(std::string host, std::string_view peer_address);

// Writes the current volume number over the four volume digits of the volume file path.
void MarkVolumeDigits(RunContext& ctx);

// Sending session: opens the encrypted volume file, reads its plain header into the volume
// header record and its sealed header into payload bytes 0..127, leaves the file open at its
// first data byte and fills the request record's size fields. 0, or kSessionNotStarted with
// code 77 and its code2.
[[nodiscard]] int OpenSendingVolume(RunContext& ctx);

// Closes the session's volume file when it is open.
void CloseVolumeFile(RunContext& ctx);

// Seals the control records into the payload, keeps the echo reference and appends the
// encrypted extra text. Returns the payload length, or -1 with code 125 and the transform's
// result when sealing fails.
[[nodiscard]] int SealIdentification(RunContext& ctx);

// What the driver does after an identification reply.
enum class ReplyOutcome {
  kContinue,  // the data phase has begun: go on with the exchange loop
  kFinished,  // go to the result with the code now in the message record
  kFailed,    // the reply was refused: result 2 with the code now in the message record
};
ReplyOutcome HandleIdentifyReply(RunContext& ctx);

}  // namespace session_detail
}  // namespace vxfer
