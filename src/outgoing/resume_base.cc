// Reading and checking the resume base of a send.
#include "outgoing/resume_base.h"

#include "run/run_context.h"
#include "util/cp1252.h"
#include "wire/protocol_codes.h"

namespace vxfer {

int CheckResumeBase(RunContext& ctx) {
  ResumeText text{};
  // Results other than valid go back before any parsing; PrepareSendFile refuses on
  // kResumeBaseInvalid and otherwise prepares a fresh send.
  if (const int read = ReadResumeBase(ctx, &text); read != kResumeBaseValid) return read;
  const ResumeFacts facts = ParseResumeText(text);
  const char kind = facts.kind;
  if (kind != kResumeKindSend && kind != kResumeKindTestSend) {
    ctx.result.SetText(
        "Arquivo base para recuperação do envio incompatível com opção acionada."_cp);
    return kResumeBaseInvalid;
  }
  // PrepareSendFile returns right after a valid base, so ChooseSendTransaction never replaces this
  // number.
  ctx.transfer.transaction_number = kind == kResumeKindSend ? kTxnSendResumed : kTxnTestSendResumed;
  RestoreResumedTransfer(ctx, facts, text);
  return kResumeBaseValid;
}

}  // namespace vxfer
