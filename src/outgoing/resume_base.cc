// Reading and checking the resume base file.
#include "outgoing/resume_base.h"

#include <string_view>
#include <utility>

#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"

namespace vxfer {

int CheckResumeBase(RunContext& ctx) {
  if (!ctx.options.Given('R')) return kResumeBaseNotAsked;
  ResumeText text{};
  if (!ReadResumeLine(ctx.paths.resume_base_file, &text)) {
    ctx.result.SetText("Arquivo base para recuperação inválido ou inexistente."_cp);
    return kResumeBaseInvalid;
  }
  TransferState& t = ctx.transfer;
  const ResumeFacts facts = ParseResumeText(text);
  const char kind = facts.kind;
  const std::string_view protocol = facts.protocol;
  if (ToUpperAscii(ctx.options.routine_letter) == 'R') {
    if (kind != kResumeKindReceive ||
        protocol != fmt::View(ctx.records.volume_header, fmt::kHdrProtocol)) {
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
    t.reception = std::move(reception);
    t.transaction_number = kTxnReceive;
  } else {
    if (kind != kResumeKindSend && kind != kResumeKindTestSend) {
      ctx.result.SetText(
          "Arquivo base para recuperação do envio incompatível com opção acionada."_cp);
      return kResumeBaseInvalid;
    }
    t.transaction_number = kind == kResumeKindSend ? kTxnSendResumed : kTxnTestSendResumed;
  }
  t.current_volume = facts.next_volume;
  t.volume_count = facts.volume_count;
  t.input_file_size = facts.input_size;
  t.payload_total = facts.payload_total;
  t.document_transaction = std::string(protocol);
  t.resume_base_text = text;
  t.resume_state = kResumeRestored;
  return kResumeBaseValid;
}

}  // namespace vxfer
