// A reception's temporary beside its target: its name and its removal.
#include "incoming/work_files.h"

#include "incoming/joined_as_received.h"
#include "platform/file_io.h"
#include "run/run_context.h"

namespace vxfer {

std::string ReceptionTemporary(const std::string& target) { return target + ".tmr"; }

void RemoveReceptionTemporary(const std::string& target) {
  (void)platform::RemoveFile(ReceptionTemporary(target));
}

void DiscardReceivedFile(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  // A joining still going on when the run gives up: the part joined goes too.
  if (t.joined_so_far.file.valid()) GiveUpJoining(ctx);
  if (!t.received_file_ready) return;
  t.received_file_ready = false;
  RemoveReceptionTemporary(t.target_file);
}

}  // namespace vxfer
