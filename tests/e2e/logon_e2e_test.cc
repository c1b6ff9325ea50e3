// Routine L and the identification of later routines, the built VXFERCL against the built
// vxfer-server: good and bad credentials, the password change, the authentication file and what
// later routines make of it; and no password ever shown, logged or written in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/exchange.h"
#include "support/routine_run.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

const char* const kOperator = "123450001.JOAO";
const std::string kUser = std::string("-U") + kOperator;
const std::string kNotDone = "Identificação do usuário (logon) não efetuada."_cp;
const std::string kNotConcluded = "Identificação do usuário (logon) não concluída."_cp;

class LogonE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(exchange_.Operator(kOperator, {"--password", "segredo1"})); }
  std::string AuthFile() { return exchange_.client().File("VXFERWN.CFH"); }

  Exchange exchange_;
};

TEST_F(LogonE2E, GoodAndBadCredentials) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* result;
  } cases[] = {
      {{"L", kUser, "-Ssegredo1"}, 0, "Operador 12345/0001/JOAO identificado com sucesso."},
      {{"L", kUser, "-Serrada12"}, 2, "Senha do usuário 12345/0001/JOAO não confere."},
      {{"L", "-U123450009.NINGUEM", "-Ssegredo1"},
       2,
       "Usuário 12345/0009/NINGUEM desconhecido no VORDANEX."},
      {{"L", "-U12345.JOAO", "-Ssegredo1"}, 3, "Usuário 12345.JOAO inválido."},
      {{"L", kUser, "-Sseg"}, 3, "Senha do Usuário 123450001.JOAO não informada ou inválida."},
      {{"L"}, 3, "Usuário não informado."},
  };
  for (const auto& c : cases) {
    const auto r = exchange_.RunForResult(c.args);
    EXPECT_EQ(c.exit_code, r.process.exit_code) << c.args.back() << "\n" << r.process.out;
    EXPECT_EQ(Utf8ToCp1252(c.result), r.result) << c.args.back();
  }
}

TEST_F(LogonE2E, LaterRoutineIdentifiesFromTheAuthenticationFile) {
  // Before any L there is nothing to identify with.
  auto r = exchange_.RunForResult({"T", "-C"});
  EXPECT_EQ(3, r.process.exit_code);
  EXPECT_EQ(kNotDone, r.result);

  ASSERT_EQ(0, exchange_.Run({"L", kUser, "-Ssegredo1"}).exit_code);
  struct stat st {};
  ASSERT_EQ(0, ::stat(AuthFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(std::string::npos, ReadFile(AuthFile()).find("segredo1"));

  r = exchange_.RunForResult({"T", "-C"});
  EXPECT_EQ(0, r.process.exit_code) << r.process.out;
  EXPECT_EQ("Conectividade com o servidor 127.0.0.1 confirmada.", r.result);

  // An L that fails its own checks empties the file: no identification until the next L.
  EXPECT_EQ(3, exchange_.Run({"L", kUser, "-Ssegredo1", "-Nnovasen1"}).exit_code);
  r = exchange_.RunForResult({"T", "-C"});
  EXPECT_EQ(3, r.process.exit_code);
  EXPECT_EQ(kNotDone, r.result);
}

TEST_F(LogonE2E, FileFromAnotherAddressIsNotConcluded) {
  ASSERT_EQ(0, exchange_.Run({"L", kUser, "-Ssegredo1"}).exit_code);
  // The file as another machine would have written it: its address bytes rewritten.
  std::string record = DecipherAuthFile(ReadFile(AuthFile()));
  ASSERT_EQ("VXFERCL ", record.substr(8, 8));
  record.replace(16, 16, "10.200.30.4     ");
  WriteFile(AuthFile(), EncipherAuthRecord(record));
  const auto r = exchange_.RunForResult({"V"});
  EXPECT_EQ(3, r.process.exit_code);
  EXPECT_EQ(kNotConcluded, r.result);
}

TEST_F(LogonE2E, PasswordChange) {
  auto r = exchange_.RunForResult({"L", kUser, "-Ssegredo1", "-Nnovasen1", "-Cnovasen1"});
  ASSERT_EQ(0, r.process.exit_code) << r.process.out;
  EXPECT_EQ("Senha do operador 12345/0001/JOAO alterada com sucesso.", r.result);
  EXPECT_EQ("novasen1", DecipherAuthFile(ReadFile(AuthFile())).substr(32, 8));

  // A following routine identifies from the file, with the new password, and succeeds.
  r = exchange_.RunForResult({"T", "-C"});
  EXPECT_EQ(0, r.process.exit_code) << r.result;
  // The old password no longer works on the server; the new one does.
  r = exchange_.RunForResult({"L", kUser, "-Ssegredo1"});
  EXPECT_EQ(2, r.process.exit_code);
  EXPECT_EQ("Senha do usuário 12345/0001/JOAO não confere."_cp, r.result);
  EXPECT_EQ(0, exchange_.Run({"L", kUser, "-Snovasen1"}).exit_code);
}

TEST_F(LogonE2E, PasswordsNeverAppearInTraceLogOrMessages) {
  const std::vector<std::vector<std::string>> runs = {
      {"L", kUser, "-Serrada99", "-X"},
      {"L", kUser, "-Ssegredo1", "-X"},
      {"V", "-X"},
      {"T", "-U", "-D7", "-X"},
      {"L", kUser, "-Ssegredo1", "-Nnovasen1", "-Cnovasen1", "-X"},
      {"T", "-C", "-X"},
      {"V", "-X"},
  };
  std::string everything;
  for (const auto& args : runs) {
    const auto r = exchange_.RunForResult(args);
    EXPECT_NE(std::string::npos, r.process.out.find("Enviando mensagem 110")) << args[0];
    everything += r.process.out + r.process.err + r.result;
  }
  everything += ReadFile(exchange_.client().File("VXFERCL.LOG"));
  everything += ReadFile(AuthFile());
  for (const char* secret : {"segredo1", "novasen1", "errada99"}) {
    EXPECT_EQ(std::string::npos, everything.find(secret)) << secret;
  }
}

}  // namespace
}  // namespace vxfer::testing
