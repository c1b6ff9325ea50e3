// The receiving path of a session: what happens to each block the server sends, and to the
// volume once its last block is in.
#pragma once

namespace vxfer {

struct RunContext;

// Called by the session driver for each BlockReply (131) of a receiving session, with the block
// in the payload of ctx.session.buffer (ctx.session.message.length - 16 bytes). A block that is
// empty or goes past the volume data size the server announced abandons the session (code 126,
// code2 EPROTO). Otherwise, when more blocks are expected, sends the next BlockRequest (130,
// length 0, code 0) at once and marks it sent (kSessionRequestSent), so that the server prepares
// the next block while this one is decrypted, digested and stored in the open volume file
// (ctx.session.volume_fd); after the last block, what FinishReceivedVolume prepares. Returns 0
// while more blocks are expected, -1 when the volume is finished or the session has been abandoned.
[[nodiscard]] int StoreReceivedBlock(RunContext& ctx);

// The volume is complete: closes the volume file, checks the digest against the server's
// (62 on a difference), restores the received file (unzip for a network destination,
// decompression otherwise; 63 with the restorer's result on failure) or joins the plain volumes
// after the last one (34 on failure), and prepares the EndRequest: code 0 for the exchange loop
// to send, or a failure code sent at once. Returns -1.
int FinishReceivedVolume(RunContext& ctx);

}  // namespace vxfer
