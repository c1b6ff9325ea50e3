// The joining of plain volumes as they arrive (incoming/joined_as_received.h).
#include "incoming/joined_as_received.h"

#include <cerrno>
#include <utility>

#include "incoming/work_files.h"
#include "platform/direct_io.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "run/run_context.h"

namespace vxfer {

std::unique_ptr<ReceptionStream> JoinAsReceived(RunContext& ctx, std::size_t piece, bool behind) {
  TransferState& t = ctx.transfer;
  TransferState::JoinedSoFar& so_far = t.joined_so_far;
  if (so_far.given_up) return nullptr;
  if (t.current_volume == 1 && !so_far.file.valid()) {
    so_far.file = platform::CreateFreshFile(ReceptionTemporary(t.target_file).c_str());
    if (!so_far.file.valid()) {
      // The joining from the volume files at the end meets the same refusal and reports it.
      so_far.given_up = true;
      return nullptr;
    }
  }
  if (!so_far.file.valid() || t.current_volume != so_far.volumes + 1) {
    GiveUpJoining(ctx);
    return nullptr;
  }
  return std::make_unique<ReceptionStream>(so_far.file.get(), so_far.end,
                                           platform::DirectIoPays(piece), behind);
}

void EndJoinedVolume(RunContext& ctx, std::unique_ptr<ReceptionStream> stream, bool sound) {
  if (!stream) return;
  TransferState::JoinedSoFar& so_far = ctx.transfer.joined_so_far;
  if (!stream->Finish()) {
    stream.reset();
    GiveUpJoining(ctx);
    return;
  }
  const std::int64_t end = stream->end();
  stream.reset();
  if (!sound) {
    // What the volume wrote stays in the file; the volume files are joined instead.
    GiveUpJoining(ctx);
    return;
  }
  so_far.volumes = ctx.transfer.current_volume;
  so_far.end = end;
}

bool FinishJoinedAsReceived(RunContext& ctx, int volume_count, int* error) {
  TransferState::JoinedSoFar& so_far = ctx.transfer.joined_so_far;
  *error = 0;
  if (!so_far.file.valid() || so_far.volumes != volume_count ||
      platform::FileSize(so_far.file.get()) != so_far.end) {
    GiveUpJoining(ctx);
    return false;
  }
  // On the disk, with its folder entry, before the answer that lets the server count the file
  // as delivered.
  const std::string temporary = ReceptionTemporary(ctx.transfer.target_file);
  const bool flushed = platform::FlushFile(so_far.file.get());
  const int flush_error = errno;
  const bool closed = so_far.file.Reset();
  if (!flushed || !closed || !platform::FlushFolderOf(temporary)) {
    *error = !flushed ? flush_error : errno;
    GiveUpJoining(ctx);
    return true;
  }
  so_far.volumes = 0;
  so_far.end = 0;
  so_far.given_up = true;  // done: nothing more joins into it in this run
  return true;
}

void GiveUpJoining(RunContext& ctx) {
  TransferState::JoinedSoFar& so_far = ctx.transfer.joined_so_far;
  if (so_far.given_up) return;
  // Also a part joined by an earlier run that was killed: a resume begins at a later volume.
  (void)so_far.file.Reset();
  RemoveReceptionTemporary(ctx.transfer.target_file);
  so_far.volumes = 0;
  so_far.end = 0;
  so_far.given_up = true;
}

}  // namespace vxfer
