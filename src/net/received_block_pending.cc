// Stand-in for the receiving path until it is built: a reception is abandoned cleanly.
#include <cerrno>

#include "net/received_block.h"
#include "net/session.h"
#include "run/run_context.h"
#include "wire/protocol_codes.h"

namespace vxfer {

int StoreReceivedBlock(RunContext& ctx) {
  // Nothing can be stored yet: tell the server the block could not be written.
  EndTransfer(ctx, kCodeBlockIo, ENOSYS);
  return -1;
}

}  // namespace vxfer
