// The receiving path of a session: what happens to each block the server sends.
#pragma once

namespace vxfer {

struct RunContext;

// Called by the session driver for each BlockReply (131) of a receiving session, with the block
// in the payload of ctx.session.buffer (ctx.session.message.length - 16 bytes). Decrypts,
// digests and stores it in the open volume file (ctx.session.volume_fd), and prepares the next
// message: a BlockRequest (130, length 0, code 0), or after the last block the EndRequest through
// EndTransfer. Returns 0 while more blocks are expected, -1 when the volume is finished or the
// session has been abandoned.
[[nodiscard]] int StoreReceivedBlock(RunContext& ctx);

}  // namespace vxfer
