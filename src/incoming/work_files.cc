// The work files of a transfer: their names and their removal.
#include "incoming/work_files.h"

#include "platform/file_io.h"
#include "run/resume_text.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "wire/protocol_codes.h"

namespace vxfer {

std::string VolumeFilePath(const RunContext& ctx, int volume) {
  std::string path = ctx.paths.volume_file;
  WriteVolumeDigits(path, ctx.paths.volume_digits, volume);
  return path;
}

void SetVolumeDigits(RunContext& ctx, int volume) {
  WriteVolumeDigits(ctx.paths.volume_file, ctx.paths.volume_digits, volume);
}

void RemoveVolumeFile(const RunContext& ctx, int volume) {
  (void)platform::RemoveFile(VolumeFilePath(ctx, volume));
}

void RemoveVolumeFiles(RunContext& ctx) {
  for (int i = 1; i <= ctx.transfer.volume_count; ++i) {
    SetVolumeDigits(ctx, i);
    (void)platform::RemoveFile(ctx.paths.volume_file);
  }
}

std::string ReceptionTemporary(const std::string& target) { return target + ".tmr"; }

void RemoveReceptionTemporary(const std::string& target) {
  (void)platform::RemoveFile(ReceptionTemporary(target));
}

void RemoveCurrentVolumeFile(const RunContext& ctx) {
  (void)platform::RemoveFile(ctx.paths.volume_file);
}

void DiscardReceivedFile(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  if (!t.received_file_ready) return;
  t.received_file_ready = false;
  RemoveReceptionTemporary(t.target_file);
}

void RemoveTransferWorkFiles(RunContext& ctx) {
  const TransferState& t = ctx.transfer;
  if (IsSendTransaction(t.transaction_number)) {
    RemoveResumeFile(ctx.paths.resume_base_file);
    RemoveVolumeFiles(ctx);
  } else if (IsReceiveTransaction(t.transaction_number) && ctx.settings.compression == 0 &&
             !ctx.paths.resume_base_file.empty()) {
    RemoveResumeFile(ctx.paths.resume_base_file);
    if (t.transaction_number != kTxnReceiveNetwork) RemoveVolumeFiles(ctx);
  }
}

}  // namespace vxfer
