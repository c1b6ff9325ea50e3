// Operator identification: the forms of -U and -S, routine L with its password change and public
// operator, the authentication file that later routines read back, and the institution's rights.
#include "routines/logon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "routines/control_records.h"
#include "run/run_context.h"
#include "support/routine_run.h"
#include "support/temp_dir.h"
#include "util/cp1252.h"
#include "util/text_field.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::DecipherAuthFile;
using testing::EncipherAuthRecord;
using testing::ReadFile;
using testing::RoutineRun;
using testing::StartedRun;
using testing::WriteFile;

// No session runs in these tests: the port only has to be a number.
constexpr int kUnusedPort = 9;
const char* const kOperator = "123450001.JOAO";
const char* const kOperator20 = "123450001.JOAO      ";
const char* const kPassword = "segredo1";
const std::string kNotDone = "Identificação do usuário (logon) não efetuada."_cp;
const std::string kNotConcluded = "Identificação do usuário (logon) não concluída."_cp;

std::string Id(const RunContext& ctx) { return std::string(ctx.op.id.data(), ctx.op.id.size()); }
std::string Password(const RunContext& ctx) {
  return std::string(ctx.op.password.data(), ctx.op.password.size());
}
std::string NewPassword(const RunContext& ctx) {
  return std::string(ctx.op.new_password.data(), ctx.op.new_password.size());
}

class LogonTest : public ::testing::Test {
 protected:
  // Starts a run with args and identifies it in the mode of its routine letter.
  std::unique_ptr<StartedRun> Identify(const std::vector<std::string>& args, int* identified) {
    auto run = client_.Start(args);
    const int mode = args.front() == "L" ? kIdentifyForLogon : kIdentifyForOthers;
    *identified = IdentifyOperator(run->ctx(), mode);
    return run;
  }
  // A routine L with the test operator that must succeed.
  void LogOn() {
    int identified = 0;
    auto run =
        Identify({"L", std::string("-U") + kOperator, std::string("-S") + kPassword}, &identified);
    ASSERT_EQ(1, identified) << run->Result();
  }
  // The authentication file deciphered.
  std::string AuthRecord() { return DecipherAuthFile(ReadFile(client_.AuthFile())); }

  RoutineRun client_{kUnusedPort};
};

// ---------------------------------------------------------------- -U and -S

TEST_F(LogonTest, OperatorIdentificationForms) {
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"123456789", true},        // nine digits
      {"1234567890", false},      // ten digits
      {"ABCDE.JOAO", true},       // five letters, '.', an operator
      {"abcde.joao", true},       // typed in lower case
      {"ABCDE", true},            // five letters alone
      {"ABCDE/JOAO", true},       // '/' ends the scan as '.' does
      {"AB1DE.JOAO", false},      // a digit among the five letters
      {"12345.JOAO", false},      // five digits and '.'
      {"123456789.JOAO", true},   // nine digits and '.'
      {"123450001ABCDEF", true},  // nine beginning with a digit, then six letters
      {"123450001ABCDE", false},  // ... then only five
      {"1234A6789", true},        // nine letters and digits beginning with a digit
      {"A2345", false},           // a digit after a letter
      {"ABCD.JOAO", false},       // four letters
      {"ABCDEF.JOAO", false},     // six letters
      {"123-45678", false},       // neither letter nor digit
  };
  for (const auto& c : cases) {
    int identified = -1;
    auto run = Identify({"T", "-C", std::string("-U") + c.typed, "-Ssegredo1"}, &identified);
    EXPECT_EQ(c.accepted ? 1 : 0, identified) << c.typed;
    if (!c.accepted) {
      EXPECT_EQ(std::string("Usuário "_cp) + c.typed + " inválido."_cp, run->Result()) << c.typed;
    } else {
      std::string upper = c.typed;
      for (char& ch : upper) ch = ToUpperAscii(ch);
      EXPECT_EQ(upper + std::string(20 - upper.size(), ' '), Id(run->ctx())) << c.typed;
      EXPECT_EQ("segredo1", Password(run->ctx())) << c.typed;
    }
  }
}

TEST_F(LogonTest, PasswordOfSixToEightCharacters) {
  const struct {
    std::vector<std::string> password;  // the -S token, or none
    bool accepted;
    const char* kept;  // the 8-byte password field when accepted
  } cases[] = {
      {{"-S12345"}, false, ""},
      {{"-S123456"}, true, "123456  "},
      {{"-S1234567"}, true, "1234567 "},
      {{"-SAbCd5678"}, true, "AbCd5678"},  // kept as typed: no upper-casing
      {{"-S123456789"}, false, ""},
      {{"-S"}, false, ""},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"T", "-C", "-U123456789"};
    args.insert(args.end(), c.password.begin(), c.password.end());
    int identified = -1;
    auto run = Identify(args, &identified);
    const std::string label = c.password.empty() ? "no -S" : c.password.front();
    EXPECT_EQ(c.accepted ? 1 : 0, identified) << label;
    if (c.accepted) {
      EXPECT_EQ(c.kept, Password(run->ctx())) << label;
    } else {
      EXPECT_EQ("Senha do Usuário 123456789 não informada ou inválida."_cp, run->Result()) << label;
    }
  }
}

TEST_F(LogonTest, OperatorOnTheCommandLineDoesNotReadTheAuthenticationFile) {
  WriteFile(client_.AuthFile(), "not an authentication record at all, and much too long for one");
  int identified = 0;
  auto run = Identify({"E", "arq.txt", "-D3010", "-UABCDE.MARIA", "-Ssenha99"}, &identified);
  EXPECT_EQ(1, identified) << run->Result();
  EXPECT_EQ("ABCDE.MARIA         ", Id(run->ctx()));
  EXPECT_EQ("senha99 ", Password(run->ctx()));
}

// ---------------------------------------------------------------- routine L

TEST_F(LogonTest, PasswordChangeOptions) {
  const struct {
    std::vector<std::string> options;
    const char* message;  // empty: accepted
  } cases[] = {
      {{"-Nnovasen1", "-Cnovasen1"}, ""},
      {{"-Nnova12", "-Cnova12"}, ""},
      {{"-Nnovas", "-Cnovas"}, "Nova senha inválida ou não confirmada corretamente."},
      {{"-Nnovasenh9", "-Cnovasenh9"}, "Nova senha inválida ou não confirmada corretamente."},
      {{"-Nnovasen1", "-Cnovasen2"}, "Nova senha inválida ou não confirmada corretamente."},
      {{"-Nnovasen1", "-Cnovasen"}, "Nova senha inválida ou não confirmada corretamente."},
      {{"-N", "-C"}, "Nova senha inválida ou não confirmada corretamente."},
      {{"-Nnovasen1"}, "Confirmação não informada."},
      {{"-Cnovasen1"}, "Nova senha não informada."},
      {{"-N"}, "Nova senha não informada."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"L", std::string("-U") + kOperator, "-Ssegredo1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    int identified = -1;
    auto run = Identify(args, &identified);
    const std::string label = c.options.front();
    if (*c.message == '\0') {
      EXPECT_EQ(1, identified) << label << ": " << run->Result();
      EXPECT_EQ('@', run->ctx().options.routine_letter) << label;
      EXPECT_TRUE(run->ctx().op.changing_password) << label;
      std::string fresh = c.options.front().substr(2);
      fresh.resize(8, ' ');
      EXPECT_EQ(fresh, NewPassword(run->ctx())) << label;
      EXPECT_EQ("segredo1", Password(run->ctx())) << label;
      // The file already holds the new password when the change is sent.
      EXPECT_EQ(fresh, AuthRecord().substr(32, 8)) << label;
    } else {
      EXPECT_EQ(0, identified) << label;
      EXPECT_EQ(Utf8ToCp1252(c.message), run->Result()) << label;
      EXPECT_EQ('L', run->ctx().options.routine_letter) << label;
      // The operator had passed its checks: the file was emptied and stays so.
      EXPECT_EQ("VXFERCL\n", ReadFile(client_.AuthFile())) << label;
    }
  }
}

TEST_F(LogonTest, LogonWithoutOperatorEmptiesTheFile) {
  LogOn();
  int identified = -1;
  auto run = Identify({"L"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ("Usuário não informado."_cp, run->Result());
  EXPECT_EQ("VXFERCL\n", ReadFile(client_.AuthFile()));
  // Every later routine then lacks an identification.
  auto later = Identify({"V"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ(kNotDone, later->Result());
}

TEST_F(LogonTest, LogonRefusedBeforeItsChecksKeepsTheFile) {
  LogOn();
  const std::string before = ReadFile(client_.AuthFile());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"L", "-U12345.JOAO", "-Ssegredo1"},
        std::vector<std::string>{"L", std::string("-U") + kOperator, "-S12345"}}) {
    int identified = -1;
    auto run = Identify(args, &identified);
    EXPECT_EQ(0, identified) << args[1];
  }
  EXPECT_EQ(before, ReadFile(client_.AuthFile()));
}

TEST_F(LogonTest, AuthenticationFileThatCannotBeWritten) {
  // A folder where the file should be: it can be neither emptied nor read.
  ASSERT_EQ(0, ::mkdir(client_.AuthFile().c_str(), 0700));
  int identified = -1;
  auto run = Identify({"L", std::string("-U") + kOperator, "-Ssegredo1"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ("Impossível zerar arquivo de autenticação."_cp, run->Result());
  run = Identify({"V"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ(kNotDone, run->Result());
}

TEST_F(LogonTest, PublicOperatorOfTheConfiguration) {
  int identified = -1;
  auto run = Identify({"L", "-P"}, &identified);
  ASSERT_EQ(1, identified) << run->Result();
  EXPECT_EQ("00000.PUBLICO       ", Id(run->ctx()));
  EXPECT_EQ("PUBLIC01", Password(run->ctx()));
  EXPECT_EQ("00000.PUBLICO", AuthRecord().substr(40));

  // -P with a value names the protocol number file, not the public operator.
  run = Identify({"L", "-Parq.num"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ("Usuário não informado."_cp, run->Result());
  // Given with -U or -S, the public operator is not taken.
  run = Identify({"L", "-P", "-Ssegredo1"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ("Usuário não informado."_cp, run->Result());
}

TEST_F(LogonTest, PublicOperatorMissingFromTheConfigurationFailsWithoutAMessage) {
  client_.WriteConfiguration("[Main]\r\nVercfg=1.20.3\r\n[Publico]\r\nOperador=00000.PUBLICO\r\n");
  int identified = -1;
  auto run = Identify({"L", "-P"}, &identified);
  EXPECT_EQ(0, identified);
  EXPECT_EQ("Erro imprevisto.", run->Result());
  EXPECT_EQ("VXFERCL\n", ReadFile(client_.AuthFile()));
}

// ---------------------------------------------------------------- the authentication file

TEST_F(LogonTest, AuthenticationFileIsOwnerOnlyAndEnciphered) {
  LogOn();
  struct stat st {};
  ASSERT_EQ(0, ::stat(client_.AuthFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  const std::string stored = ReadFile(client_.AuthFile());
  // Cut after the last non-blank: 40 bytes and "123450001.JOAO".
  ASSERT_EQ(54u, stored.size());
  EXPECT_EQ("VXFERCL ", stored.substr(0, 8));
  for (const char* clear : {kPassword, "JOAO", "VXFERCL "}) {
    EXPECT_EQ(std::string::npos, stored.find(clear, 8)) << clear;
  }
  const std::string record = DecipherAuthFile(stored);
  EXPECT_EQ("VXFERCL ", record.substr(8, 8));
  int identified = 0;
  auto run = Identify({"V"}, &identified);
  EXPECT_EQ(std::string(run->ctx().op.local_address.data(), 16), record.substr(16, 16));
  EXPECT_EQ(kPassword, record.substr(32, 8));
  EXPECT_EQ("123450001.JOAO", record.substr(40));
}

TEST_F(LogonTest, LaterRoutineIdentifiesFromTheFile) {
  LogOn();
  int identified = 0;
  auto run = Identify({"V"}, &identified);
  ASSERT_EQ(1, identified) << run->Result();
  EXPECT_EQ(kOperator20, Id(run->ctx()));
  EXPECT_EQ(kPassword, Password(run->ctx()));
}

TEST_F(LogonTest, FileThatHoldsNoIdentification) {
  const struct {
    const char* name;
    bool present;
    std::string bytes;
  } cases[] = {
      {"missing", false, ""},
      {"emptied by L", true, "VXFERCL\n"},
      {"10 bytes", true, "VXFERCL 12"},
  };
  for (const auto& c : cases) {
    std::remove(client_.AuthFile().c_str());
    if (c.present) WriteFile(client_.AuthFile(), c.bytes);
    int identified = -1;
    auto run = Identify({"T", "-C"}, &identified);
    EXPECT_EQ(0, identified) << c.name;
    EXPECT_EQ(kNotDone, run->Result()) << c.name;
  }
}

TEST_F(LogonTest, FileFromAnotherAddressProgramOrKey) {
  LogOn();
  const std::string good = AuthRecord();
  std::string other_address = good;
  other_address.replace(16, 16, "10.99.99.99     ");
  std::string other_program = good;
  other_program.replace(8, 8, "OUTROPRG");
  std::string both_programs = good;
  both_programs.replace(0, 8, "OUTROPRG");  // the plain copy alone differs
  const struct {
    const char* name;
    std::string stored;
  } cases[] = {
      {"another address", EncipherAuthRecord(other_address)},
      {"another program", EncipherAuthRecord(other_program)},
      {"plain name differs", EncipherAuthRecord(both_programs)},
      {"another key", good},  // written without the cipher: deciphering scrambles it
      {"longer than 60 bytes", EncipherAuthRecord(good + std::string(10, 'X'))},
  };
  for (const auto& c : cases) {
    WriteFile(client_.AuthFile(), c.stored);
    int identified = -1;
    auto run = Identify({"V"}, &identified);
    EXPECT_EQ(0, identified) << c.name;
    EXPECT_EQ(kNotConcluded, run->Result()) << c.name;
  }
  // The good record still identifies.
  WriteFile(client_.AuthFile(), EncipherAuthRecord(good));
  int identified = -1;
  auto run = Identify({"V"}, &identified);
  EXPECT_EQ(1, identified) << run->Result();
}

// ---------------------------------------------------------------- filler and rights

TEST_F(LogonTest, FillerStandsInTheNewPasswordFieldAndChangesFromRunToRun) {
  int identified = 0;
  auto first = Identify({"T", "-C", "-U123456789", "-Ssegredo1"}, &identified);
  ASSERT_EQ(1, identified);
  platform::SleepMillis(3);
  auto second = Identify({"T", "-C", "-U123456789", "-Ssegredo1"}, &identified);
  ASSERT_EQ(1, identified);
  EXPECT_NE(NewPassword(first->ctx()), NewPassword(second->ctx()));
  EXPECT_NE("segredo1", NewPassword(first->ctx()));
  // The template carries the filler, then the password: the 16-byte key of a send.
  BuildRecordTemplate(first->ctx());
  const fmt::Record& t = first->ctx().records.templ;
  EXPECT_EQ(NewPassword(first->ctx()), std::string(fmt::View(t, fmt::kTplLogonData)));
  EXPECT_EQ("segredo1", std::string(fmt::View(t, fmt::kTplPassword)));
}

TEST_F(LogonTest, RightsAndDocumentsOfTheInstitution) {
  const struct {
    const char* user;
    int rights;
    const char* documents;
  } cases[] = {
      {"123450001.JOAO", 20, "30203040"},
      {"000010001.JOAO", 16, "3020"},
      {"000000001.JOAO", 1, ""},  // a row without the documents field
      {"999990001.JOAO", 1, ""},  // no row
      {"ABCDE.JOAO", 1, ""},
  };
  for (const auto& c : cases) {
    int identified = 0;
    auto run = Identify({"T", "-C", std::string("-U") + c.user, "-Ssegredo1"}, &identified);
    ASSERT_EQ(1, identified) << c.user;
    EXPECT_EQ(c.rights, run->ctx().op.rights) << c.user;
    EXPECT_EQ(c.documents, run->ctx().op.document_list) << c.user;
  }
}

}  // namespace
}  // namespace vxfer
