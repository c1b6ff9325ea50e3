// Reading and checking the resume base file.
#include "outgoing/resume_base.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/file_io.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr int kLength = fmt::kResumeTextLength;

// The 41 digits of the file's first line, or false when the line is anything else.
bool ReadResumeLine(const std::string& path, std::array<char, kLength + 1>* text) {
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  if (!file.valid()) return false;
  std::array<char, kLength + 2> line{};  // the digits and a CR LF
  const ssize_t n = platform::ReadFull(file.get(), line.data(), line.size());
  if (n < kLength + 1) return false;
  for (int i = 0; i < kLength; ++i) {
    if (line[static_cast<std::size_t>(i)] < '0' || line[static_cast<std::size_t>(i)] > '9') {
      return false;
    }
  }
  const bool line_end = line[kLength] == '\n' ||
                        (n == kLength + 2 && line[kLength] == '\r' && line[kLength + 1] == '\n');
  if (!line_end) return false;
  std::memcpy(text->data(), line.data(), kLength);
  (*text)[kLength] = '\0';
  return true;
}

std::string_view Part(const std::array<char, kLength + 1>& text, fmt::Field f) {
  return std::string_view(text.data() + f.offset, static_cast<std::size_t>(f.width));
}

}  // namespace

int CheckResumeBase(RunContext& ctx) {
  if (!ctx.options.Given('R')) return kResumeBaseNotAsked;
  std::array<char, kLength + 1> text{};
  if (!ReadResumeLine(ctx.paths.resume_base_file, &text)) {
    ctx.result.SetText("Arquivo base para recuperação inválido ou inexistente."_cp);
    return kResumeBaseInvalid;
  }
  TransferState& t = ctx.transfer;
  const char kind = text[static_cast<std::size_t>(fmt::kResumeKind.offset)];
  const std::string_view protocol = Part(text, fmt::kResumeProtocol);
  if (ToUpperAscii(ctx.options.routine_letter) == 'R') {
    if (kind != kResumeKindReceive ||
        protocol != fmt::View(ctx.records.volume_header, fmt::kHdrProtocol)) {
      ctx.result.SetText(
          "Arquivo base para recuperação da recepção incompatível com opção acionada."_cp);
      return kResumeBaseInvalid;
    }
    t.transaction_number = kTxnReceive;
  } else {
    if (kind != kResumeKindSend && kind != kResumeKindTestSend) {
      ctx.result.SetText(
          "Arquivo base para recuperação do envio incompatível com opção acionada."_cp);
      return kResumeBaseInvalid;
    }
    t.transaction_number = kind == kResumeKindSend ? kTxnSendResumed : kTxnTestSendResumed;
  }
  const auto& next = fmt::kResumeNextVolume;
  const auto& count = fmt::kResumeVolumeCount;
  t.current_volume = ParseDecimal(Part(text, next), next.width);
  t.volume_count = ParseDecimal(Part(text, count), count.width);
  t.input_file_size =
      ParseDecimal64(Part(text, fmt::kResumeInputSize), fmt::kResumeInputSize.width);
  t.payload_total =
      ParseDecimal64(Part(text, fmt::kResumePayloadTotal), fmt::kResumePayloadTotal.width);
  t.document_transaction = std::string(protocol);
  t.resume_base_text = text;
  t.resume_state = kResumeRestored;
  return kResumeBaseValid;
}

}  // namespace vxfer
