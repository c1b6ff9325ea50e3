// Reading and checking the resume base of a reception.
#include "incoming/reception_resume.h"

#include <utility>

#include "run/run_context.h"
#include "util/cp1252.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {

int CheckReceptionResumeBase(RunContext& ctx) {
  ResumeText text{};
  if (const int read = ReadResumeBase(ctx, &text); read != kResumeBaseValid) return read;
  const ResumeFacts facts = ParseResumeText(text);
  if (facts.kind != kResumeKindReceive ||
      facts.protocol != fmt::View(ctx.records.volume_header, fmt::kHdrProtocol)) {
    ctx.result.SetText(
        "Arquivo base para recuperação da recepção incompatível com opção acionada."_cp);
    return kResumeBaseInvalid;
  }
  // What the volumes received so far were asked with and what they hold: a resume asking for
  // another volume size would join volumes cut at other places.
  ReceptionRecord reception;
  if (!ReadReceptionRecord(ctx.paths.resume_base_file, facts.next_volume - 1, &reception)) {
    ctx.result.SetText("Arquivo base para recuperação inválido ou inexistente."_cp);
    return kResumeBaseInvalid;
  }
  if (reception.volume_limit != ctx.settings.volume_limit) {
    ctx.result.Set(
        "Arquivo base para recuperação da recepção incompatível com opção acionada "
        "(volumes de %lld bytes)."_cp,
        static_cast<long long>(reception.volume_limit));
    return kResumeBaseInvalid;
  }
  ctx.transfer.reception = std::move(reception);
  ctx.transfer.transaction_number = kTxnReceive;
  RestoreResumedTransfer(ctx, facts, text);
  return kResumeBaseValid;
}

}  // namespace vxfer
