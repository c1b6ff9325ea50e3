// Reading a resume base and restoring the transfer it describes.
#include "run/resumption.h"

#include <string>

#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {

// Checks the form of the line only. The kind digit is not compared with the direction of the run,
// so a valid result says nothing about it.
int ReadResumeBase(RunContext& ctx, ResumeText* text) {
  if (!ctx.options.Given('R')) return kResumeBaseNotAsked;
  if (!ReadResumeLine(ctx.paths.resume_base_file, text)) {
    ctx.result.SetText("Arquivo base para recuperação inválido ou inexistente."_cp);
    return kResumeBaseInvalid;
  }
  return kResumeBaseValid;
}

void RestoreResumedTransfer(RunContext& ctx, const ResumeFacts& facts, const ResumeText& text) {
  TransferState& t = ctx.transfer;
  t.current_volume = facts.next_volume;
  t.volume_count = facts.volume_count;
  t.input_file_size = facts.input_size;
  t.payload_total = facts.payload_total;
  // An owned copy, since facts.protocol may view a text that does not live as long as the
  // transfer.
  t.document_transaction = std::string(facts.protocol);
  t.resume_base_text = text;
  t.resume_state = kResumeRestored;
}

}  // namespace vxfer
