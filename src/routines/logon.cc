// Operator identification: from -U/-S, from the public operator, or from the authentication file
// written by the last routine L; the authentication file itself; the password change.
#include "routines/logon.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "net/connection.h"
#include "platform/file_io.h"
#include "routines/filler.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/path_probe.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"

namespace vxfer {
namespace {

constexpr int kMinPassword = 6;
constexpr int kMaxPassword = 8;
constexpr int kAuthMinSize = 11;  // a file of 10 bytes or less holds no identification

// The form of a typed operator identification: nine letters and digits beginning with a digit,
// or five letters, or nine beginning with a digit followed by six letters; then nothing, or '.'
// or '/' and any text.
bool OperatorFormIsValid(std::string_view typed) {
  int counter = 0;
  for (char raw : typed) {
    const char c = ToUpperAscii(raw);
    if (c == '.' || c == '/') break;
    if (c >= '0' && c <= '9') {
      counter = counter < 9 ? counter + 1 : 100;
    } else if (c >= 'A' && c <= 'Z') {
      counter = counter >= 1 ? counter + 1 : 11;
    } else {
      counter = 100;
    }
  }
  return counter == 9 || counter == 15;
}

// The program name as the authentication record holds it: 8 characters, upper case.
std::array<char, 8> ProgramName(const RunContext& ctx) {
  std::array<char, 8> name;
  PutUpperField(name, ctx.identity.base_name);
  return name;
}

// Creates the authentication file fresh (owner-only, never through a symlink) and writes data.
// An installation may keep the file outside the program folder through a link it made there (the
// program folder is the installation's own): the file is then made anew where the link points.
bool WriteAuthFile(const std::string& path, const char* data, std::size_t size) {
  platform::UniqueFd fd = platform::CreateFresh(platform::LinkTarget(path).c_str());
  if (!fd.valid()) return false;
  const bool written = platform::WriteFull(fd.get(), data, size);
  return fd.Reset() && written;
}

bool EmptyAuthFile(const RunContext& ctx) {
  const std::string line = ctx.identity.base_name + "\n";
  return WriteAuthFile(ctx.op.auth_file, line.data(), line.size());
}

// Which keystream enciphers an authentication record: the file's own, or the one it shared with
// the configuration in its older form (read only to recognise such a file).
enum class AuthKeystream { kOwn, kOlderForm };

// Enciphers or deciphers bytes [8, size) of an authentication record in place.
bool ApplyAuthCipher(RunContext& ctx, char* record, std::size_t size, int direction,
                     AuthKeystream keystream = AuthKeystream::kOwn) {
  const auto own_key = AuthFileKey(ctx.crypto);
  const void* key = keystream == AuthKeystream::kOwn
                        ? (own_key ? own_key->data() : nullptr)
                        : static_cast<const void*>(FixedKeyMaterial(ctx.crypto));
  if (CipherStart(ctx.crypto, 2, key, direction) != kCipherOk) return false;
  if (size > fmt::kAuthEncryptedFrom) {
    CipherApply(ctx.crypto, record + fmt::kAuthEncryptedFrom, record + fmt::kAuthEncryptedFrom,
                size - fmt::kAuthEncryptedFrom);
  }
  CipherEnd(ctx.crypto);
  return true;
}

bool WriteAuthRecord(RunContext& ctx) {
  std::array<char, fmt::kAuthMaxSize> record;
  record.fill(' ');
  const auto name = ProgramName(ctx);
  const auto put = [&](fmt::Field f, std::span<const char> bytes) {
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), f.width),
                record.begin() + f.offset);
  };
  put(fmt::kAuthProgram, name);
  put(fmt::kAuthProgramCopy, name);
  put(fmt::kAuthAddress, ctx.op.local_address);
  put(fmt::kAuthPassword, ctx.op.changing_password ? ctx.op.new_password : ctx.op.password);
  put(fmt::kAuthOperator, ctx.op.id);
  const std::size_t size = TrimRight(std::string_view(record.data(), record.size())).size();
  if (!ApplyAuthCipher(ctx, record.data(), size, kEncrypt)) return false;
  return WriteAuthFile(ctx.op.auth_file, record.data(), size);
}

// Whether a deciphered record (blank-filled past what was read) belongs to this program and this
// machine: the program name twice, then the current local address.
bool AuthRecordMatches(const RunContext& ctx, const std::array<char, fmt::kAuthMaxSize>& record) {
  const auto view = [&](fmt::Field f) {
    return std::string_view(record.data() + f.offset, f.width);
  };
  const std::string_view address(ctx.op.local_address.data(), ctx.op.local_address.size());
  return view(fmt::kAuthProgram) == view(fmt::kAuthProgramCopy) &&
         view(fmt::kAuthAddress) == address;
}

// Whether the enciphered bytes are a record of the older form, enciphered with the keystream of
// the configuration. Such a file does not open: it counts as no identification at all.
bool IsOlderFormAuthRecord(RunContext& ctx, std::array<char, fmt::kAuthMaxSize> record,
                           std::size_t got) {
  if (!ApplyAuthCipher(ctx, record.data(), got, kDecrypt, AuthKeystream::kOlderForm)) {
    return false;
  }
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), ' ');
  return AuthRecordMatches(ctx, record);
}

// Reads the identification recorded by the last routine L. 1, or 0 with the result message set.
int ReadAuthRecord(RunContext& ctx) {
  int kind = 0;
  std::int32_t size = 0;
  const int probe = ProbePath(ctx.op.auth_file, kProbeModeAny, &kind, &size);
  if (probe < 0 || kind != kKindFile || size < kAuthMinSize) {
    ctx.result.SetText("Identificação do usuário (logon) não efetuada."_cp);
    return 0;
  }
  // A valid record has at most 60 bytes; anything larger is not one.
  std::array<char, fmt::kAuthMaxSize> record;
  record.fill(' ');
  const platform::UniqueFd fd = platform::OpenForReading(ctx.op.auth_file.c_str());
  if (!fd.valid()) {
    ctx.result.SetText("Identificação do usuário (logon) não efetuada."_cp);
    return 0;
  }
  char extra = 0;
  const ssize_t n = platform::ReadFull(fd.get(), record.data(), record.size());
  const bool too_long =
      n == static_cast<ssize_t>(record.size()) && platform::ReadFull(fd.get(), &extra, 1) > 0;
  if (n < kAuthMinSize) {
    ctx.result.SetText("Identificação do usuário (logon) não efetuada."_cp);
    return 0;
  }
  const auto got = static_cast<std::size_t>(n);
  const std::array<char, fmt::kAuthMaxSize> enciphered = record;
  const bool deciphered = ApplyAuthCipher(ctx, record.data(), got, kDecrypt);
  // The record was cut after its last non-blank: what is missing was blanks.
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), ' ');
  if (too_long || !deciphered || !AuthRecordMatches(ctx, record)) {
    if (!too_long && IsOlderFormAuthRecord(ctx, enciphered, got)) {
      ctx.result.SetText("Identificação do usuário (logon) não efetuada."_cp);
    } else {
      ctx.result.SetText("Identificação do usuário (logon) não concluída."_cp);
    }
    return 0;
  }
  std::copy_n(record.begin() + fmt::kAuthPassword.offset, ctx.op.password.size(),
              ctx.op.password.begin());
  std::copy_n(record.begin() + fmt::kAuthOperator.offset, ctx.op.id.size(), ctx.op.id.begin());
  return 1;
}

// -U and -S: 1 when given and valid, 0 on failure (message set), -1 when -U has no value.
int TakeOperatorFromOptions(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  if (!o.HasValue('U')) return -1;
  const std::string& user = o.Value('U');
  PutUpperField(ctx.op.id, user);
  if (!OperatorFormIsValid(user)) {
    ctx.result.Set("Usuário %s inválido."_cp, user.c_str());
    return 0;
  }
  const int length = o['S'].length;
  if (length < kMinPassword || length > kMaxPassword) {
    ctx.result.Set("Senha do Usuário %s não informada ou inválida."_cp, user.c_str());
    return 0;
  }
  PutField(ctx.op.password, o.Value('S'));
  return 1;
}

// The public operator of section Publico; false when a key is missing.
bool TakePublicOperator(RunContext& ctx) {
  if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Operador", "Publico") <= 0) return false;
  PutUpperField(ctx.op.id, ctx.config.fields[0]);
  if (LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Senha", "Publico") <= 0) return false;
  PutField(ctx.op.password, ctx.config.fields[0]);
  return true;
}

// -N and -C of routine L: 1 go on, 0 failure (message set).
int PreparePasswordChange(RunContext& ctx) {
  const OptionTable& o = ctx.options;
  const bool n = o.Given('N');
  const bool c = o.Given('C');
  if (n && c) {
    const std::string& fresh = o.Value('N');
    const int length = o['N'].length;
    if (length < kMinPassword || length > kMaxPassword || fresh != o.Value('C')) {
      ctx.result.SetText("Nova senha inválida ou não confirmada corretamente."_cp);
      return 0;
    }
    PutField(ctx.op.new_password, fresh);
    ctx.options.routine_letter = '@';
    ctx.op.changing_password = true;
  } else if (n || c) {
    ctx.result.Set("%s não informada."_cp, o.HasValue('N') ? "Confirmação"_cp : "Nova senha");
    return 0;
  }
  return 1;
}

void TakeInstitutionRights(RunContext& ctx) {
  const std::string institution(TrimRight(std::string_view(ctx.op.id.data(), 5)));
  const int fields = LookupConfiguration(ctx.config, kTabUni, 1, 3, institution, "");
  ctx.op.rights = fields >= 2 ? ParseDecimal(ctx.config.fields[1], -1) : 1;
  ctx.op.document_list = fields >= 3 ? std::string(ctx.config.fields[2]) : std::string();
}

}  // namespace

int IdentifyOperator(RunContext& ctx, int mode) {
  ctx.op.auth_file = ctx.paths.config;
  if (!ctx.op.auth_file.empty()) ctx.op.auth_file.back() = 'H';

  if (!StartNetwork()) {
    ctx.result.Set("Erro %d na inicializacao do Socket TCP/IP.", errno);
    return 0;
  }
  std::array<char, 64> address{};
  const int rc = GetLocalAddress(address, {}, 0);
  if (rc != 0) {
    ctx.result.Set("Erro na inicialização do TCP/IP código %d."_cp, rc);
    return 0;
  }
  PutField(ctx.op.local_address, address.data());

  const int given = TakeOperatorFromOptions(ctx);
  if (given == 0) return 0;

  if (mode == kIdentifyForLogon) {
    if (!EmptyAuthFile(ctx)) {
      ctx.result.SetText("Impossível zerar arquivo de autenticação."_cp);
      return 0;
    }
    const OptionTable& o = ctx.options;
    bool have_operator = given == 1;
    if (o['P'].status == 1 && !o.Given('U') && !o.Given('S')) {
      if (!TakePublicOperator(ctx)) return 0;
      have_operator = true;
    }
    if (!have_operator) {
      ctx.result.SetText("Usuário não informado."_cp);
      return 0;
    }
    if (!PreparePasswordChange(ctx)) return 0;
    if (!WriteAuthRecord(ctx)) return 0;
  } else if (given != 1) {
    if (!ReadAuthRecord(ctx)) return 0;
  }

  if (!ctx.op.changing_password) {
    if (!MakeRandomFiller(ctx.op.new_password)) {
      ctx.result.SetText("Erro na geração de dados aleatórios."_cp);
      return 0;
    }
    TakeInstitutionRights(ctx);
  }
  return 1;
}

}  // namespace vxfer
