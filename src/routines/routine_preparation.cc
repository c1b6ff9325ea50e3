// Preparation of a server routine, in the order the sessions need it.
#include "routines/routine_preparation.h"

#include <cstdio>
#include <new>
#include <string>

#include "config/configuration.h"
#include "outgoing/send_file.h"
#include "routines/control_records.h"
#include "routines/document_check.h"
#include "routines/receive_options.h"
#include "routines/routine_unavailable.h"
#include "routines/test_routine.h"
#include "run/exit_codes.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

// Brings the settings, the transmission buffer, the control records and the transaction number of
// a server routine into the state its session starts from. PrepareServerRoutine runs the steps in
// a fixed order, because each builds on what earlier ones left in ctx: command line values replace
// configured ones, the records are filled from the template before options write into them, and
// the transaction is chosen once mode and destination are settled. The first step that does not
// return kPreparationReady stops the run, and its code becomes the result.
constexpr int kMaxHostLength = kHostTextSize - 1;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Server host and port, volume limits from section Main.
void TakeSettings(RunContext& ctx) {
  Settings& s = ctx.settings;
  // A key that is absent leaves its setting as it was, here and in the lookups below.
  if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Servidor", "Main") > 0) {
    s.host.assign(ctx.config.fields[0].substr(0, kMaxHostLength));
  }
  if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Porta", "Main") > 0) {
    s.port = ParseDecimal(ctx.config.fields[0], -1);
  }
  if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "MaxVolume", "Main") > 0) {
    // MaxVolume is both the upper bound for -V and the limit that applies without -V.
    s.volume_limit = s.largest_volume = ParseDecimal64(ctx.config.fields[0], -1);
  }
  if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "MinVolume", "Main") > 0) {
    s.smallest_volume = ParseDecimal64(ctx.config.fields[0], -1);
  }
}

// -B, -S and -V. kPreparationReady or exit code 3.
int TakeTransferOptions(RunContext& ctx) {
  OptionTable& o = ctx.options;
  Settings& s = ctx.settings;
  const char letter = o.routine_letter;
  if (o.HasValue('B')) s.block_size = ParseDecimal(o.Value('B'), -1);
  // Checked without -B too, and before PrepareServerRoutine sizes the transmission buffer from
  // this value.
  if (s.block_size < fmt::kMinBlockSize || s.block_size > fmt::kMaxBlockSize) {
    ctx.result.Set("Tamanho do buffer deve estar entre %d e %d bytes.", fmt::kMinBlockSize,
                   fmt::kMaxBlockSize);
    return kExitRefused;
  }
  if (letter == 'E' || letter == 'R') {
    // For R the 0 also selects a reception in ApplyReceiveOptions; with compression left on, -R
    // asks for a listing.
    if (o.Given('S') || (letter == 'R' && o.Given('V'))) s.compression = 0;
    if (o.HasValue('V')) {
      const std::int64_t limit = ParseDecimal64(o.Value('V'), -1);
      if (limit < s.smallest_volume || limit > s.largest_volume) {
        ctx.result.Set("Tamanho do volume deve estar entre %lld e %lld bytes.",
                       static_cast<long long>(s.smallest_volume),
                       static_cast<long long>(s.largest_volume));
        return kExitRefused;
      }
      s.volume_limit = limit;
      // A block need not be larger than a volume: a limit of 4000 with blocks of 8000 gives blocks
      // of 4000.
      if (limit < s.block_size) s.block_size = static_cast<int>(limit);
      // From here on -V counts as not given: no verification-only run.
      o['V'] = OptionEntry{};
    }
  }
  return kPreparationReady;
}

void TakeHostOption(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  if (!o.HasValue('H')) return;
  const std::string& value = o.Value('H');
  const auto colon = value.find(':');
  // Without a colon, find returns npos, the largest size, so min picks the length limit and the
  // configured port stays. From server:4000 come the host server and port 4000.
  ctx.settings.host = value.substr(0, std::min<std::size_t>(colon, kMaxHostLength));
  if (colon != std::string::npos) ctx.settings.port = ParseDecimal(value.substr(colon + 1), -1);
}

// -A: the destination text. kPreparationReady or exit code 3.
int TakeDestination(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  if (!o.HasValue('A')) return kPreparationReady;
  TransferState& t = ctx.transfer;
  t.destination = Upper(o.Value('A'));
  const char letter = o.routine_letter;
  bool accepted = false;
  if (letter == 'E' || letter == 'R') {
    // Read from the record, so the template must have been copied before this step. For E and R
    // the operator field has to begin with a capital letter and the destination with two
    // backslashes.
    const char first = ctx.records.volume_header[fmt::kHdrOperator.offset];
    accepted = IsUpperLetter(first) && t.destination.rfind("\\\\", 0) == 0;
    if (accepted) {
      const std::string& source = letter == 'E' ? o.first_positional : ctx.identity.exe_directory;
      t.extra_text = source + ";" + t.destination;
    }
  } else if (letter == 'V' || letter == 'D') {
    // The text is in upper case by now, so a destination typed with a small first letter passes
    // too.
    accepted = IsUpperLetter(t.destination[0]);
    if (accepted) PutField(fmt::At(ctx.records.volume_header, fmt::kHdrDestination), t.destination);
  }
  // Routines other than E, R, V and D reach this with accepted still false, so -A is refused for
  // them.
  if (!accepted) {
    ctx.result.SetText("Destinação inválida ou não autorizada."_cp);
    return kExitRefused;
  }
  return kPreparationReady;
}

// The document (-D) of every routine but T. kPreparationReady or exit code 3.
int TakeDocument(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  const char letter = o.routine_letter;
  // For T, -D is no document code: ReplyDigitsCheck then expects the expiry date and warning days
  // in the reply.
  if (letter == 'T') return kPreparationReady;
  if (o.HasValue('D')) {
    if (CheckDocument(ctx) != 1) {
      ctx.result.Set("Código de documento %s inválido."_cp, o.Value('D').c_str());
      return kExitRefused;
    }
  } else if ((letter == 'E' || letter == 'R') && ctx.transfer.destination[0] != '\\' &&
             ctx.transfer.receive_mode == 0) {
    // Network destinations and listings are exempt from the document, which is why this step has
    // to follow TakeDestination and ApplyReceiveOptions.
    ctx.result.SetText("Código do documento não informado."_cp);
    return kExitRefused;
  }
  return kPreparationReady;
}

// The transaction number; for E the send preparation decides it. kPreparationReady or an exit
// code.
int ChooseTransaction(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  switch (ctx.options.routine_letter) {
    case 'D':
    case 'T':
      t.transaction_number = t.routine_option_code != 0 ? t.routine_option_code : kTxnDownload;
      return kPreparationReady;
    case 'R':
      // Needs the final mode from SettleListing or TakeFolderReception. Negative modes raise the
      // number: -5 gives 35 + 5 = 40.
      t.transaction_number =
          (t.destination[0] == '\\' ? kTxnReceiveNetwork : kTxnReceive) - t.receive_mode;
      return kPreparationReady;
    case 'L':
      t.transaction_number = kTxnLogon;
      return kPreparationReady;
    case '@':
      t.transaction_number = kTxnPasswordChange;
      return kPreparationReady;
    case 'V':
      t.transaction_number = kTxnVerify;
      return kPreparationReady;
    case 'E': {
      const int rc = PrepareSendFile(ctx);
      // Success is 0 there and is translated here; other values go up as the exit code.
      return rc == 0 ? kPreparationReady : rc;
    }
    default:
      return RoutineUnavailable(ctx, ctx.options.routine_letter);
  }
}

// The transaction name at request offset 26.
void NameTransaction(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  const OptionTable& o = ctx.options;
  std::string name = "*";
  char key[16];
  std::snprintf(key, sizeof key, "TrnR%02d", t.transaction_number);
  // A test's -T value comes first, then the document's own transaction for a send, then the
  // configuration, where transaction 35 is looked up as TrnR35. If none applies, the name stays
  // "*", the mark for no name.
  if (t.transaction_number == kTxnTestTransaction && o.HasValue('T')) {
    name = o.Value('T');
  } else if (IsSendTransaction(t.transaction_number) && t.document_transaction != "*") {
    name = t.document_transaction;
  } else if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, key, "Main") > 0) {
    name.assign(ctx.config.fields[0]);
  }
  t.transaction_name = Upper(name.substr(0, 8));
  // Without a name the field is blank: the template's zeros there belong to the volume header's
  // protocol number, and a request must not seem to name a transaction "00000000".
  PutUpperField(fmt::At(ctx.records.request, fmt::kReqTransaction),
                t.transaction_name != "*" ? std::string_view(t.transaction_name) : "");
}

}  // namespace

int PrepareServerRoutine(RunContext& ctx) {
  BuildRecordTemplate(ctx);
  TakeSettings(ctx);
  if (const int rc = TakeTransferOptions(ctx); rc != kPreparationReady) return rc;

  SessionState& session = ctx.session;
  try {
    // Room for one block and its header. The block size is final here, since TakeTransferOptions
    // may have lowered it to the -V limit.
    session.buffer.assign(static_cast<std::size_t>(ctx.settings.block_size) + fmt::kHeaderSize, 0);
  } catch (const std::bad_alloc&) {
    ctx.result.SetText("Erro na alocação de memória do buffer de transmissão inválido."_cp);
    return kExitRefused;
  }
  session.capacity = static_cast<int>(session.buffer.size());

  // Has to follow TakeSettings, or the configured host and port would replace those of -H.
  TakeHostOption(ctx);
  // Set before ApplyReceiveOptions, which may read the protocol number from this file.
  if (ctx.options.HasValue('P')) ctx.paths.protocol_file = ctx.options.Value('P');
  // Has to precede the steps that write record fields, since a later copy would undo their
  // changes.
  CopyTemplateIntoRecords(ctx);
  if (const int rc = TakeDestination(ctx); rc != kPreparationReady) return rc;

  switch (ctx.options.routine_letter) {
    case 'R':
    case 'D':
      if (const int rc = ApplyReceiveOptions(ctx); rc != kPreparationReady) return rc;
      break;
    case 'T':
      if (const int rc = ApplyTestOptions(ctx); rc != kPreparationReady) return rc;
      break;
    default:
      break;
  }
  if (const int rc = TakeDocument(ctx); rc != kPreparationReady) return rc;
  if (const int rc = ChooseTransaction(ctx); rc != kPreparationReady) return rc;
  // A password change gets no transaction name; its request field keeps what the earlier steps
  // left there.
  if (ctx.options.routine_letter != '@') {
    NameTransaction(ctx);
    const int t = ctx.transfer.transaction_number;
    if (t == kTxnListNetwork || t == kTxnReceiveNetwork) {
      // Replaces a flag that -F may have set in ApplyReceiveOptions, so this has to come after it.
      ctx.records.volume_header[fmt::kHdrFlag.offset] = '0';
    }
  }
  return kPreparationReady;
}

}  // namespace vxfer
