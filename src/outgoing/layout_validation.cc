// Record layout validation of a document file.
#include "outgoing/layout_validation.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "outgoing/check_digits.h"
#include "outgoing/layout_criterion.h"
#include "outgoing/record_reader.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/text_field.h"

namespace vxfer {
namespace {

constexpr char kEndOfFileMark = 26;
// The per-record progress line is refreshed at most this often, and looked at after this many
// bytes of records: writing it for each of millions of records would dominate the check.
constexpr std::int64_t kProgressIntervalMs = 200;
constexpr std::int64_t kProgressCheckBytes = 64 * 1024;

bool EndsWithCrLf(const char* record, int length) {
  return record[length - 2] == '\r' && record[length - 1] == '\n';
}

std::string_view At(const char* record, int position, int width) {
  // Positions count from 1, so position 1 is record[0]. The view points into the record and owns
  // nothing.
  return std::string_view(record + position - 1, static_cast<std::size_t>(width));
}

// The transient "Criticando o registro %d." line, written at most every kProgressIntervalMs.
class Progress {
 public:
  explicit Progress(RunContext& ctx) : ctx_(ctx) {}

  void Record(std::int64_t number, int bytes) {
    bytes_ += bytes;
    // The first record is shown at once. After that, with 100-byte records, the clock is first
    // read at record 656, when 65600 bytes have passed the 65536 limit.
    if (number != 1) {
      if (bytes_ < kProgressCheckBytes) return;
      bytes_ = 0;
      const std::int64_t now = platform::MonotonicMillis();
      if (now - shown_at_ < kProgressIntervalMs) return;
    }
    Show(number);
  }
  // Leaves the last record's line on the console and in the result message.
  void Finish(std::int64_t number) {
    if (number > 0 && number != shown_) Show(number);
  }

 private:
  void Show(std::int64_t number) {
    ctx_.result.Set("Criticando o registro %" PRId64 ".", number);
    ctx_.output.WriteMessage(kMsgTransient, ctx_.result.view());
    shown_ = number;
    shown_at_ = platform::MonotonicMillis();
  }

  RunContext& ctx_;
  std::int64_t bytes_ = 0;
  std::int64_t shown_ = 0;
  std::int64_t shown_at_ = 0;
};

bool IsTrailer(const LayoutCriterion& c, const char* record) {
  // The length must be positive, which has_trailer() ensures at the call: a negative one would
  // turn into a huge size here.
  if (std::memcmp(record, c.trailer_prefix.data(),
                  static_cast<std::size_t>(c.trailer_prefix_length)) != 0) {
    return false;
  }
  return c.trailer_system_position <= 0 ||
         At(record, c.trailer_system_position, kSystemIdWidth) == kSystemId;
}

}  // namespace

namespace {

// The checks of the header record, each setting the result message when the record fails it.

bool HeaderPrefixMatches(ResultMessage& result, const LayoutCriterion& c, const char* record) {
  // The length is tested first, as a negative value must not reach the cast. Only that many bytes
  // count, even if the configured text is longer.
  if (c.header_prefix_length <= 0 ||
      std::memcmp(record, c.header_prefix.data(),
                  static_cast<std::size_t>(c.header_prefix_length)) == 0) {
    return true;
  }
  result.Set("Posições 001-%03d diferentes de \"%s\""_cp, c.header_prefix_length,
             c.header_prefix.c_str());
  return false;
}

// The first 4 characters of the -D value (NULs past a shorter value, as in its text) stand at
// the document position.
bool DocumentCodeMatches(ResultMessage& result, const LayoutCriterion& c, const char* record,
                         const std::string& document_option) {
  if (c.document_position <= 0) return true;
  std::array<char, kDocumentCodeWidth> code{};
  std::memcpy(code.data(), document_option.data(), std::min(document_option.size(), code.size()));
  const char* field = record + c.document_position - 1;
  if (std::memcmp(field, code.data(), code.size()) == 0) return true;
  // The precision in %.4s stops the output at the field's end, since the field is not terminated
  // inside the record. Position 10 is shown as 010-013.
  result.Set("Documento (%.4s) nas posições %03d-%03d diverge"_cp, field, c.document_position,
             c.document_position + kDocumentCodeWidth - 1);
  return false;
}

bool SequenceStartsAtOne(ResultMessage& result, const LayoutCriterion& c, const char* record) {
  // A value of 0 in slot 9 also turns this check off. The field is compared here as a number;
  // FindRecordFault then compares the same bytes as text, leading zeros included.
  if (c.sequence_position <= 0 || c.sequence_field <= 0 ||
      ParseDecimal(At(record, c.sequence_position, c.sequence_width), c.sequence_width) == 1) {
    return true;
  }
  result.Set("Sequencia inválida nas posições %03d-%03d"_cp, c.sequence_position,
             c.sequence_position + c.sequence_width - 1);
  return false;
}

bool IndicatorIsKnown(ResultMessage& result, const LayoutCriterion& c, const char* record) {
  if (c.indicator_position <= 0) return true;
  const char indicator = record[c.indicator_position - 1];
  if (indicator == 'D' || indicator == 'T') return true;
  result.Set("Posição %03d diverge de \"D\" e \"T\""_cp, c.indicator_position);
  return false;
}

bool CnpjIsValid(ResultMessage& result, const LayoutCriterion& c, const char* record) {
  if (c.cnpj_position <= 0) return true;
  const char* field = record + c.cnpj_position - 1;
  if ((c.options & kLayoutCnpjBaseOnly) == 0) {
    std::array<char, kCnpjWidth> cnpj{};
    std::memcpy(cnpj.data(), field, cnpj.size());
    // CheckDigits takes a writable span, hence the copy. Both 0 and -1 are refusals, so fourteen
    // zeros fail too, their weighted sum being 0.
    if (CheckDigits(cnpj, kCnpjBaseLength, kCnpjMode) == 1) return true;
    result.Set("CGC (%.14s) nas posições %03d-%03d inválido"_cp, field, c.cnpj_position,
               c.cnpj_position + kCnpjWidth - 1);
    return false;
  }
  if (ParseDecimal(At(record, c.cnpj_position, kCnpjBaseWidth), kCnpjBaseWidth) >= 0) return true;
  result.Set("CGC (%.8s) nas posições %03d-%03d inválido"_cp, field, c.cnpj_position,
             c.cnpj_position + kCnpjBaseWidth - 1);
  return false;
}

bool SystemIdPresent(ResultMessage& result, const LayoutCriterion& c, const char* record) {
  if (c.header_system_position <= 0 ||
      At(record, c.header_system_position, kSystemIdWidth) == kSystemId) {
    return true;
  }
  result.Set("Sem identificador VORDANEX nas posições %03d-%03d"_cp, c.header_system_position,
             c.header_system_position + kSystemIdWidth - 1);
  return false;
}

bool HeaderLengthFits(ResultMessage& result, const LayoutCriterion& c, const char* record) {
  // With a document position configured, a missing CR LF does not fail the header here; in
  // ValidateLayout, FindRecordFault then lists it as a fault of record 1, provided records are
  // longer than 2 bytes.
  if (!c.delimited() || c.document_position > 0 || EndsWithCrLf(record, c.record_length)) {
    return true;
  }
  result.SetText("Registro inicial diverge no tamanho."_cp);
  return false;
}

}  // namespace

int ValidateHeaderRecord(RunContext& ctx, const LayoutCriterion& c, const char* record) {
  ResultMessage& result = ctx.result;
  // The chain stops at the first failed check, so the result message is the one that check set,
  // and the order decides which fault is reported.
  const bool valid = HeaderPrefixMatches(result, c, record) &&
                     DocumentCodeMatches(result, c, record, ctx.options.Value('D')) &&
                     SequenceStartsAtOne(result, c, record) &&
                     IndicatorIsKnown(result, c, record) && CnpjIsValid(result, c, record) &&
                     SystemIdPresent(result, c, record) && HeaderLengthFits(result, c, record);
  return valid ? 1 : 0;
}

int ValidateHeaderRecord(RunContext& ctx) {
  LayoutCriterion criterion;
  if (!LoadLayoutCriterion(ctx, ctx.transfer.criterion_name, &criterion)) return 0;
  // The record is expected at the start of the work buffer. A buffer too small for it gives 0, and
  // no message is set here.
  if (ctx.work_buffer.size() < static_cast<std::size_t>(criterion.record_length)) return 0;
  return ValidateHeaderRecord(ctx, criterion, ctx.work_buffer.data());
}

namespace {

// Where the scan of the file's records stands.
struct LayoutScan {
  std::array<char, kMaxLayoutText + 1> sequence{};  // the expected sequence text
  std::int64_t record_number = 0;
  int errors = 0;
  // Set by a trailer that passed the earlier tests and cleared by the next record that passes
  // them. LayoutVerdict needs it still set at the end when the layout has a trailer.
  bool after_trailer = false;
  bool last_had_fault = false;
  std::string last_fault_message;  // the progress line passes through the result message too
};

// The fault of one record of `n` bytes, written into `fault` (empty when the record is sound).
void FindRecordFault(RunContext& ctx, const LayoutCriterion& c, const char* record, int n,
                     LayoutScan& scan, std::span<char> fault) {
  const char* sequence_text = scan.sequence.data();
  fault[0] = '\0';
  // At most one fault is reported per record, the first in this chain. A trailer that fails the
  // delimiter, length or sequence test never reaches the trailer test, so it does not count as the
  // file's trailer.
  if (c.delimited() && c.record_length > 2 && !EndsWithCrLf(record, c.record_length)) {
    std::snprintf(fault.data(), fault.size(), "%s", "sem delimitadores finais");
  } else if (n != c.record_length) {
    // The figure leaves out the CR LF: a delimited record_length of 100 is reported as 98.
    std::snprintf(fault.data(), fault.size(), "tamanho menor que %d bytes",
                  c.delimited() ? c.record_length - 2 : c.record_length);
  } else if (c.sequence_position > 0 &&
             std::memcmp(record + c.sequence_position - 1, sequence_text,
                         static_cast<std::size_t>(c.sequence_width)) != 0) {
    std::snprintf(fault.data(), fault.size(), "sequência [%s] diverge"_cp, sequence_text);
  } else if (scan.after_trailer) {
    // Cleared first, so that one trailer yields at most one such fault and the records after this
    // one are checked as usual.
    scan.after_trailer = false;
    if ((c.options & kLayoutGroups) == 0) {
      std::snprintf(fault.data(), fault.size(), "%s",
                    "Existe(m) Registro(s) posterior(es) ao finalizador");
    } else if (!ValidateHeaderRecord(ctx, c, record)) {
      std::snprintf(fault.data(), fault.size(), "%s",
                    "Registro seguinte ao finalizador não é Header"_cp);
    }
  } else if (c.has_trailer() && IsTrailer(c, record)) {
    scan.after_trailer = true;
  } else if (scan.record_number == 1 && c.cnpj_position > 0) {
    // The first 8 characters are the base in both the 14 and the 8 character form. The copy waits
    // until record 1 has passed the tests above; ValidateLayout has already had its header checks
    // accept the field.
    std::memcpy(fmt::At(ctx.records.volume_header, fmt::kHdrCnpjBase).data(),
                record + c.cnpj_position - 1, kCnpjBaseWidth);
  }
}

// The verdict on the whole file once its records are scanned: 1, or 0 with the result message.
int LayoutVerdict(RunContext& ctx, const LayoutCriterion& c, const LayoutScan& scan) {
  if (scan.record_number == 0) {
    ctx.result.SetText("Arquivo sem nenhum registro identificado.");
    return 0;
  }
  if (c.has_trailer() && !scan.after_trailer) {
    // Reaching the limit stops the scan early, so the trailer may simply not have been read yet;
    // the limit is then reported instead of a missing trailer.
    ctx.result.SetText(scan.errors == kMaxListedErrors
                           ? "Atingido o máximo de erros a relacionar."_cp
                           : "Arquivo sem Registro Finalizador.");
    return 0;
  }
  if (scan.errors == kMaxListedErrors) {
    ctx.result.SetText("Atingido o máximo de erros a relacionar."_cp);
    return 0;
  }
  if (scan.errors > 0) {
    // By now ctx.result may hold a progress line written after the last fault, so the kept copy is
    // put back.
    ctx.result.SetText(scan.last_fault_message);
    return 0;
  }
  return 1;
}

}  // namespace

int ValidateLayout(RunContext& ctx) {
  TransferState& transfer = ctx.transfer;
  // A criterion name beginning with NIHIL skips the check: the file is not opened and record_count
  // keeps its value.
  if (transfer.criterion_name.starts_with("NIHIL")) return 1;
  LayoutCriterion c;
  if (!LoadLayoutCriterion(ctx, transfer.criterion_name, &c)) return 0;
  if (ctx.work_buffer.size() < kWorkBufferSize) ctx.work_buffer.resize(kWorkBufferSize);
  // The file as the send resolved it (the typed name against the current folder).
  const std::string path = transfer.resolved_input.empty()
                               ? ResolveTypedPath(ctx, ctx.options.first_positional)
                               : transfer.resolved_input;
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  if (!file.valid()) {
    ctx.result.Set("Erro %d na abertura do arquivo.", errno);
    return 0;
  }
  ctx.result.Set("Iniciando checagem do arquivo %s.", ctx.options.first_positional.c_str());
  ctx.output.WriteMessage(kMsgConsole, ctx.result.view());

  // The expected sequence text: `width` zeros, stepped before each record is examined.
  LayoutScan scan;
  NormalizeField(scan.sequence, c.sequence_width, kFieldZeroFill | kFieldRepeat | kFieldTerminate);
  RecordReader reader(file.get(), ctx.Work(), c.record_length);
  Progress progress(ctx);
  std::array<char, 96> fault{};
  for (;;) {
    const char* record = nullptr;
    const int n = reader.Next(&record);
    if (n < 0) {
      // A read error must not pass for the end of the file.
      ctx.result.Set("Erro %d na leitura do arquivo.", errno);
      return 0;
    }
    // Besides the real end, a lone byte 26 or a bare CR LF in place of a record ends the scan
    // without being counted.
    if (n == 0 || (n == 1 && record[0] == kEndOfFileMark) ||
        (n == 2 && record[0] == '\r' && record[1] == '\n')) {
      break;
    }
    ++scan.record_number;
    // Stepped even with the sequence rule off, because the text also numbers the fault messages:
    // with width 7, record 12 is 0000012.
    IncrementDigits(scan.sequence, c.sequence_width);
    progress.Record(scan.record_number, n);
    // A bad header ends the check at once with its own message and leaves record_count as it was;
    // faults found by FindRecordFault are instead collected up to the limit.
    if (scan.record_number == 1 && !ValidateHeaderRecord(ctx, c, record)) return 0;
    FindRecordFault(ctx, c, record, n, scan, fault);
    scan.last_had_fault = fault[0] != '\0';
    if (scan.last_had_fault) {
      ctx.result.Set("Registro %s %s.", scan.sequence.data(), fault.data());
      scan.last_fault_message = ctx.result.view();
      ctx.output.WriteMessage(kMsgConsole, ctx.result.view());
      if (++scan.errors == kMaxListedErrors) break;
    }
  }
  file.Reset();
  // Stored even when the verdict is a refusal; after a stop at the limit it counts only the
  // records read so far.
  transfer.record_count = scan.record_number;
  // Skipped when the last record was faulty, so that its fault stays as the last line written.
  if (!scan.last_had_fault) progress.Finish(scan.record_number);
  return LayoutVerdict(ctx, c, scan);
}

}  // namespace vxfer
