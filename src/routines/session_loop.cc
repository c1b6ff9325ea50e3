// One session per volume, and the resume base file between volumes.
#include "routines/session_loop.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "incoming/received_volumes.h"
#include "incoming/work_files.h"
#include "routines/session_call.h"
#include "run/resume_text.h"
#include "run/run_context.h"
#include "run/volume_files.h"
#include "util/decimal.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

// The resume base text after a volume: built the first time, taken back to the ordinary
// transaction when it was restored from a file.
void UpdateResumeText(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  const bool sending = IsSendTransaction(t.transaction_number);
  if (t.resume_state == kResumeNone) {
    ResumeFacts facts;
    facts.protocol = sending ? fmt::View(ctx.records.request, fmt::kReqProtocol)
                             : fmt::View(ctx.records.volume_header, fmt::kHdrProtocol);
    facts.kind = !sending ? kResumeKindReceive
                          : (t.transaction_number < kTxnTestSendResumed ? kResumeKindSend
                                                                        : kResumeKindTestSend);
    facts.volume_count = t.volume_count;
    facts.input_size = t.input_file_size;
    facts.payload_total = t.payload_total;
    BuildResumeText(facts, t.resume_base_text);
    t.resume_state = kResumeBuilt;
  } else if (t.resume_state == kResumeRestored) {
    t.resume_state = kResumeBuilt;
    if (sending) {
      const char kind = ParseResumeText(t.resume_base_text).kind;
      t.transaction_number = kind == kResumeKindSend ? kTxnSend : kTxnTestSend;
    } else {
      t.transaction_number = kTxnReceive;
    }
  }
}

// Replaces the resume base file with the resume base text and a line end, whole; a reception's
// base also records the volume size asked for and the volumes received and checked.
void WriteResumeBaseFile(const RunContext& ctx) {
  const std::string& path = ctx.paths.resume_base_file;
  if (path.empty()) return;
  const TransferState& t = ctx.transfer;
  const std::string reception =
      IsSendTransaction(t.transaction_number) ? std::string() : ReceptionRecordLines(t.reception);
  // A resume base that cannot be written costs only the resumption, not the transfer.
  static_cast<void>(WriteResumeFile(path, t.resume_base_text, reception));
}

// The last volume went through: the received file takes the target's name only now that the
// server has answered, so that a run that ends without the answer leaves an older file of that
// name as it was. kSessionAccepted, or a failure (code 63 with the errno value) that keeps what
// a resume needs.
int PublishReception(RunContext& ctx) {
  if (PublishReceivedFile(ctx)) return kSessionAccepted;
  ctx.session.message.code = kCodeRestoreFailed;
  ctx.session.message.code2 = errno;
  return kSessionFailed;
}

// After the server accepted the last volume: the work files that served the resumption go, the
// resume base first, so that an interruption in between never leaves a base naming volume files
// that are gone. A reception's plain volumes stay until this point, not only until their
// joining: when the server's answer to the last volume is lost, -R receives that volume again
// and joins the file anew.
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

}  // namespace

int RunSessionLoop(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  const std::string host = ctx.settings.host;
  int result = RunSession(ctx);
  while (result == kSessionAccepted) {
    const bool sending = IsSendTransaction(t.transaction_number);
    if (t.current_volume >= t.volume_count) {
      result = PublishReception(ctx);
      if (result == kSessionAccepted) RemoveTransferWorkFiles(ctx);
      break;
    }
    const int accepted = t.current_volume;
    UpdateResumeText(ctx);
    ++t.current_volume;
    SetResumeNextVolume(t.resume_base_text, t.current_volume);
    FormatDecimal(fmt::At(ctx.records.volume_header, fmt::kHdrVolumeNumber), t.current_volume,
                  nullptr, 4);
    WriteResumeBaseFile(ctx);
    // Only once the base names the next volume: a run ended in between (a kill) leaves a base
    // that names a volume whose file is there, and the extra file goes with the last volume.
    if (sending) RemoveVolumeFile(ctx, accepted);
    ctx.settings.host = host;
    result = RunSession(ctx);
  }
  // Not confirmed by the server: the received file is not published, and not left behind.
  if (result != kSessionAccepted) DiscardReceivedFile(ctx);
  return result;
}

}  // namespace vxfer
