// One session per volume, and the resume base file between volumes.
#include "routines/session_loop.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "net/session.h"
#include "net/volume_files.h"
#include "platform/file_io.h"
#include "run/run_context.h"
#include "util/decimal.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

std::span<char> ResumeField(RunContext& ctx, fmt::Field f) {
  return std::span<char>(ctx.transfer.resume_base_text.data() + f.offset,
                         static_cast<std::size_t>(f.width));
}

// The resume base text after a volume: built the first time, taken back to the ordinary
// transaction when it was restored from a file.
void UpdateResumeText(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  const bool sending = IsSendTransaction(t.transaction_number);
  if (t.resume_state == kResumeNone) {
    t.resume_base_text.fill('0');
    t.resume_base_text[fmt::kResumeTextLength] = '\0';
    const std::string_view protocol = sending
                                          ? fmt::View(ctx.records.request, fmt::kReqProtocol)
                                          : fmt::View(ctx.records.volume_header, fmt::kHdrProtocol);
    std::copy(protocol.begin(), protocol.end(), ResumeField(ctx, fmt::kResumeProtocol).begin());
    ResumeField(ctx, fmt::kResumeKind)[0] =
        !sending ? '3' : (t.transaction_number < kTxnTestSendResumed ? '1' : '2');
    FormatDecimal(ResumeField(ctx, fmt::kResumeVolumeCount), t.volume_count, nullptr, 4);
    FormatDecimal64(ResumeField(ctx, fmt::kResumeInputSize), t.input_file_size, nullptr, 12);
    FormatDecimal64(ResumeField(ctx, fmt::kResumePayloadTotal), t.payload_total, nullptr, 12);
    t.resume_state = kResumeBuilt;
  } else if (t.resume_state == kResumeRestored) {
    t.resume_state = kResumeBuilt;
    if (sending) {
      t.transaction_number = ResumeField(ctx, fmt::kResumeKind)[0] == '1' ? kTxnSend : kTxnTestSend;
    } else {
      t.transaction_number = kTxnReceive;
    }
  }
}

// Replaces the resume base file with the resume base text and a line end, whole, so that an
// interruption never leaves half a line to resume from.
void WriteResumeFile(const RunContext& ctx) {
  const std::string& path = ctx.paths.resume_base_file;
  if (path.empty()) return;
  std::string line(ctx.transfer.resume_base_text.data(), fmt::kResumeTextLength);
  line.push_back('\n');
  platform::ReplaceFile(path, line, 0644, nullptr);
}

}  // namespace

int RunSessionLoop(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  const std::string host = ctx.settings.host;
  int result = RunSession(ctx);
  while (result == kSessionAccepted) {
    const bool sending = IsSendTransaction(t.transaction_number);
    if (t.current_volume >= t.volume_count) {
      if (sending) {
        DeleteVolumeFiles(ctx);
        ::unlink(ctx.paths.resume_base_file.c_str());
      } else if (IsReceiveTransaction(t.transaction_number) && ctx.settings.compression == 0 &&
                 !ctx.paths.resume_base_file.empty()) {
        ::unlink(ctx.paths.resume_base_file.c_str());
      }
      break;
    }
    if (sending) ::unlink(VolumeFilePath(ctx, t.current_volume).c_str());
    UpdateResumeText(ctx);
    ++t.current_volume;
    FormatDecimal(ResumeField(ctx, fmt::kResumeNextVolume), t.current_volume, nullptr, 4);
    FormatDecimal(fmt::At(ctx.records.volume_header, fmt::kHdrVolumeNumber), t.current_volume,
                  nullptr, 4);
    WriteResumeFile(ctx);
    ctx.settings.host = host;
    result = RunSession(ctx);
  }
  return result;
}

}  // namespace vxfer
