// The option rules of R and D, in the order the preparation applies them.
#include "routines/receive_options.h"

#include <string>
#include <string_view>

#include "incoming/reception_resume.h"
#include "incoming/reception_target.h"
#include "platform/file_io.h"
#include "platform/path_rules.h"
#include "routines/routine_preparation.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/operator_id.h"
#include "util/path_probe.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// Turns the options of R and D into a receive mode, a target file and fields of the control
// records. ApplyReceiveOptions takes one branch, and the steps share their results through
// ctx.transfer. The mode is set first, because it decides whether a protocol number is required;
// the target comes next, because TakeProtocol may rename it after that number. A step that does
// not return kPreparationReady ends the preparation, and its code goes up unchanged.
constexpr int kProtocolDigits = 8;
constexpr char kConfigurationMark[] = "VXFERWN ";

// An empty text passes, so a caller that needs a digit has to test for that itself, as
// TakeProtocol does through the value.
bool IsDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  int kind = 0;
  return ProbePath(path, kProbeModeAny, &kind, nullptr) >= kProbeEmptyOrPresent &&
         kind == kKindFolder;
}

char Upper(char c) { return ToUpperAscii(c); }

// Writes digits right-aligned over the field, keeping the zeros in front.
void PutRightAligned(std::span<char> field, std::string_view digits) {
  // A longer text loses characters at its front, so the copy cannot start before the field. With
  // five zeros in the field, 123 gives 00123; the zeros have to be there beforehand, since nothing
  // is filled in here.
  if (digits.size() > field.size()) digits = digits.substr(digits.size() - field.size());
  std::copy(digits.begin(), digits.end(), field.end() - static_cast<std::ptrdiff_t>(digits.size()));
}

// The reception base and the target file named after it; the work files take the target's name.
int PrepareTarget(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  const OptionTable& o = ctx.options;
  const bool typed = !o.first_positional.empty();
  t.reception_base =
      typed ? ResolveTypedPath(ctx, o.first_positional) : ctx.identity.current_directory;
  // A path that does not exist yet passes, because it may name the file to be created; results
  // below kProbeMissing are refused.
  if (ProbePath(t.reception_base, kProbeModeAny, nullptr, nullptr) < kProbeMissing) {
    ctx.result.Set("Base (\"%s\") para recepção inválida."_cp,
                   typed ? o.first_positional.c_str() : t.reception_base.c_str());
    return kExitRefused;
  }
  std::string typed_target = typed ? o.first_positional : t.reception_base;
  if (IsFolder(t.reception_base)) {
    // For a reception with R this name is provisional: TakeProtocol replaces it by one made from
    // the protocol number.
    const char* extension = o.routine_letter == 'D'         ? "exe"
                            : ctx.settings.compression != 0 ? "txt"
                                                            : "zip";
    typed_target = platform::JoinPath(t.reception_base, ctx.identity.a_name + "." + extension);
  }
  if (ResolveWorkPath(ctx, kPathNameWorkFiles, typed_target, &t.target_file) < kProbeMissing) {
    ctx.result.Set("Impossível gravar no arquivo %s."_cp, typed_target.c_str());
    return kExitRefused;
  }
  return kPreparationReady;
}

// The protocol number text of -N, of the protocol number file, or empty. Exit code 3 when the
// file is named or needed and cannot be read.
int ReadProtocolSource(RunContext& ctx, std::string* text) {
  const OptionTable& o = ctx.options;
  if (o.HasValue('N')) {
    *text = o.Value('N');
    return kPreparationReady;
  }
  // A listing can do without a number, so the file is read for it just when -P names one. The mode
  // is still kListingPending here; SettleListing sets the negative modes later.
  if (!o.HasValue('P') && ctx.transfer.receive_mode > 0) return kPreparationReady;
  const std::string& path = ctx.paths.protocol_file;
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  char digits[kProtocolDigits];
  // Eight bytes leave out the line end that WriteProtocolFile puts after an eight-digit number. An
  // empty file gives an empty text, which TakeProtocol refuses for a reception.
  const ssize_t n = file.valid() ? platform::ReadFull(file.get(), digits, sizeof digits) : -1;
  if (n < 0) {
    ctx.result.Set("Arquivo %s de protocolo não encontrado."_cp, path.c_str());
    return kExitRefused;
  }
  text->assign(digits, static_cast<std::size_t>(n));
  return kPreparationReady;
}

// The kind of listing the first character of the -R value selects, and the listing fields.
void SettleListing(RunContext& ctx, const std::string& protocol) {
  TransferState& t = ctx.transfer;
  const OptionTable& o = ctx.options;
  fmt::Record& header = ctx.records.volume_header;
  fmt::Record& request = ctx.records.request;
  const std::string& value = o.Value('R');
  // An empty value fails the size test below and ends in the last branch, with the same
  // kListingAll that '2' selects. P is recognised by the first character alone, whatever follows
  // it.
  const char kind = value.empty() ? '2' : Upper(value[0]);
  if (kind == 'P') {
    t.receive_mode = kListingProtocol;
    if (!protocol.empty()) PutRightAligned(fmt::At(header, fmt::kHdrProtocol), protocol);
    PutField(fmt::At(request, fmt::kReqOperatorPart), "");
    header[fmt::kHdrSingleProtocol.offset] = '1';
  } else if (value.size() == 1 && kind >= '1' && kind <= '4') {
    // The order has to follow the digits: 3 gives index 2 and so kListingOther.
    constexpr int kModes[] = {kListingAwaiting, kListingAll, kListingOther, kListingEvents};
    t.receive_mode = kModes[kind - '1'];
  } else {
    t.receive_mode = kListingAll;
  }
  if (o.HasValue('L') && o.Value('L').size() <= 12) {
    auto limit = fmt::At(header, fmt::kHdrListLimit);
    // The nines remain behind a shorter value: 2024 becomes 2024 followed by nines, the highest
    // number that starts so.
    std::fill(limit.begin(), limit.end(), '9');
    std::copy(o.Value('L').begin(), o.Value('L').end(), limit.begin());
  }
  if (o.HasValue('T')) {
    FormatDecimal(fmt::At(header, fmt::kHdrListLines), ParseDecimal(o.Value('T'), -1), nullptr,
                  fmt::kHdrListLines.width);
  }
  if (o.HasValue('I')) {
    char id[kOperatorIdSize];
    // An id that cannot be normalized leaves the field as it was, and the listing goes on without
    // a message.
    if (NormalizeOperatorId(id, o.Value('I')) == 0) {
      std::copy(id, id + kOperatorIdSize, fmt::At(request, fmt::kReqOtherOperator).begin());
    }
  }
}

// The protocol number, the listing kind or the reception's fields, and the resume base.
int TakeProtocol(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  fmt::Record& header = ctx.records.volume_header;
  std::string protocol;
  if (const int rc = ReadProtocolSource(ctx, &protocol); rc != kPreparationReady) return rc;
  const long long value = protocol.empty() ? 0 : ParseDecimal64(protocol, -1);
  // The lower bound follows the mode: 1 for a reception (mode 0), 0 for a listing (kListingPending
  // is 1), which lets an empty number through. The test has to come before SettleListing, since a
  // settled mode such as -7 would raise the bound to 8.
  if (protocol.size() > kProtocolDigits || !IsDigits(protocol) || value < 1 - t.receive_mode) {
    ctx.result.SetText("Número de protocolo inválido."_cp);
    return kExitRefused;
  }
  if (t.receive_mode > 0) {
    SettleListing(ctx, protocol);
    return kPreparationReady;
  }
  PutRightAligned(fmt::At(header, fmt::kHdrProtocol), protocol);
  if (ctx.options.routine_letter == 'R' && !t.target_file.empty() && IsFolder(t.reception_base)) {
    // The name takes the number as it stands in the header field, with its zeros in front but
    // without the field's first character.
    t.target_file = ProtocolTargetFile(
        t.reception_base, fmt::View(header, fmt::kHdrProtocol).substr(1), ctx.options.Given('S'));
    // The work files are this reception's own, named after the file it receives: two
    // receptions into one folder at once never share a volume file or a resume base.
    if (!NameTransferWorkFiles(ctx, t.target_file)) {
      ctx.result.Set("Impossível gravar no arquivo %s."_cp, t.target_file.c_str());
      return kExitRefused;
    }
  }
  // The target is held under its final name, so this has to follow the renaming above.
  if (const int rc = HoldReceptionTarget(ctx); rc != kTargetHeld) return rc;
  if (CheckReceptionResumeBase(ctx) == kResumeBaseInvalid) return kExitRefused;
  if (t.resume_state == kResumeRestored) {
    ResumeFromFirstSoundVolume(ctx);
  } else {
    // Without a restored base the reception starts from an empty record that carries the volume
    // limit in force.
    t.reception = ReceptionRecord{ctx.settings.volume_limit, {}};
  }
  // Written after the resume decision, so that the header carries the volume number and count that
  // hold from then on.
  FormatDecimal64(fmt::At(header, fmt::kHdrVolumeLimit), ctx.settings.volume_limit, nullptr,
                  fmt::kHdrVolumeLimit.width);
  FormatDecimal(fmt::At(header, fmt::kHdrVolumeNumber), t.current_volume, nullptr,
                fmt::kHdrVolumeNumber.width);
  FormatDecimal(fmt::At(header, fmt::kHdrVolumeCount), t.volume_count, nullptr,
                fmt::kHdrVolumeCount.width);
  return kPreparationReady;
}

// An event report (-E, -S, -I): checked and written; exit code 3 when refused.
int TakeEventReport(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  const std::string& event = o.Value('E');
  // Two characters with a value above zero are required: 00 and a bare 7 are refused, 07 passes.
  if (event.size() != 2 || ParseDecimal(event, -1) <= 0) {
    ctx.result.SetText("Informação de evento [-E] omitida ou inválida."_cp);
    return kExitRefused;
  }
  if (o.Given('S')) {
    const std::string& error = o.Value('S');
    // In an event report -S carries an error code: five digits, with any text after them ignored.
    if (error.size() < 5 || !IsDigits(std::string_view(error).substr(0, 5))) {
      ctx.result.SetText("Informação de erro [-S] inválida."_cp);
      return kExitRefused;
    }
    PutField(fmt::At(ctx.records.request, fmt::kReqErrorCode), error.substr(0, 5));
  }
  if (o.Value('I').size() >= 5) {
    PutUpperField(fmt::At(ctx.records.request, fmt::kReqOtherOperator), o.Value('I'));
  }
  PutField(fmt::At(ctx.records.volume_header, fmt::kHdrEvent), event);
  // R needs no code here: its receive mode is untouched, and ChooseTransaction derives the number
  // from that.
  if (o.routine_letter == 'D') ctx.transfer.routine_option_code = kTxnDownloadEvent;
  return kPreparationReady;
}

// A reception into a folder (network destination, configuration download). Exit code 3 when
// the base is not an existing folder.
int TakeFolderReception(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  // Mode 0 stays 0 and goes on to the folder check. kListingPending becomes 3, which gives 39 - 3
  // = 36 for a network listing; the kind in the -R value is not looked at on this path.
  t.receive_mode *= 3;
  if (t.receive_mode != kReceiveFile) return kPreparationReady;
  if (!IsFolder(t.reception_base)) {
    ctx.result.Set("Diretório %s para a recepção inválido."_cp, t.reception_base.c_str());
    return kExitRefused;
  }
  // The folder itself replaces the file name that PrepareTarget built in it.
  t.target_file = t.reception_base;
  return kPreparationReady;
}

}  // namespace

// The first branch that applies wins, so their order is part of the rules: -E hides -I and -C, and
// TakeEventReport therefore reads -I itself, as SettleListing does for a listing.
int ApplyReceiveOptions(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  TransferState& t = ctx.transfer;
  if (o.HasValue('F') && o.Value('F').size() == 1) {
    ctx.records.volume_header[fmt::kHdrFlag.offset] = o.Value('F')[0];
  }
  bool prepare_target = true;
  // TakeTransferOptions has set compression to 0 when R came with -S or -V, and that makes it a
  // reception instead of a listing.
  if (o.Given('R') && ctx.settings.compression != 0) {
    t.receive_mode = kListingPending;
  } else if (o.Given('E')) {
    if (const int rc = TakeEventReport(ctx); rc != kPreparationReady) return rc;
    return TakeProtocol(ctx);
  } else if (o.Value('I').size() >= 5) {
    char id[kOperatorIdSize];
    if (NormalizeOperatorId(id, o.Value('I')) == 0) {
      std::copy(id, id + kOperatorIdSize,
                fmt::At(ctx.records.request, fmt::kReqOtherOperator).begin());
    }
    if (o.routine_letter == 'D') t.routine_option_code = kTxnDownloadOperator;
    prepare_target = false;
  } else if (o.Given('C')) {
    PutField(fmt::At(ctx.records.request, fmt::kReqConfigMark), kConfigurationMark);
    t.routine_option_code = kTxnDownloadConfig;
  }
  if (prepare_target) {
    if (const int rc = PrepareTarget(ctx); rc != kPreparationReady) return rc;
  }
  // Has to follow PrepareTarget, which sets the reception_base that TakeFolderReception checks.
  if (t.destination[0] == '\\' || t.routine_option_code == kTxnDownloadConfig) {
    // The server chooses what a folder reception receives: no protocol number is read.
    return TakeFolderReception(ctx);
  }
  return TakeProtocol(ctx);
}

}  // namespace vxfer
