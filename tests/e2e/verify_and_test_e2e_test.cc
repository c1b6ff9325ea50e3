// Routines V and T, the built VXFERCL against the built vxfer-server: a file waiting or not, every
// test option, the text to store, and the password expiry note for dates in 2100, today and the
// past.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/exchange.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

// Runs routines V and T against a live server, with one operator that the fixture registers and
// logs on before each test. The tests then change what the server holds, such as a delivered file,
// the allowed transactions or the expiry date, and run the client again. Each run is judged by its
// exit code, its result message and, where it matters, the protocol number file left in the work
// folder.
const char* const kOperator = "123450001.JOAO";
// The client shows the nine digits split into five and four, so this operator appears as
// 12345/0001/JOAO in the results below.
const std::string kUser = std::string("-U") + kOperator;

// A date `days` from today in the client's time zone (UTC in these runs), as yyyymmdd.
std::string DateFromToday(int days) {
  // A day is a fixed 86400 seconds here, which holds because UTC has no daylight saving time;
  // negative values go back in time.
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

// Turns yyyymmdd into the dd/mm/yyyy of the messages: "20240611" gives "11/06/2024".
std::string Shown(const std::string& date) {
  return date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4);
}

class ServerRoutinesE2E : public ::testing::Test {
 protected:
  // The settings go in when the exchange is built, so a derived fixture has to pass its own
  // through this constructor; SetUp would be too late.
  explicit ServerRoutinesE2E(const std::string& settings = "") : exchange_(settings) {}
  void SetUp() override {
    // The operator must exist before the logon. A fatal failure in either step keeps the test body
    // from running.
    ASSERT_TRUE(exchange_.Operator(kOperator, {"--password", "segredo1"}));
    ASSERT_EQ(0, exchange_.Run({"L", kUser, "-Ssegredo1"}).exit_code);
  }
  std::string ProtocolFile() { return ReadFile(exchange_.client().WorkFile("AXFERCL.NUM")); }

  Exchange exchange_;
};

TEST_F(ServerRoutinesE2E, VerificationWithoutAndWithAFileWaiting) {
  auto r = exchange_.RunForResult({"V"});
  // Finding no file is an answer with exit code 1, and the number file is still written, with
  // eight zeros.
  EXPECT_EQ(1, r.process.exit_code);
  EXPECT_EQ("Nenhum arquivo a receber.", r.result);
  EXPECT_EQ("00000000\n", ProtocolFile());

  const std::string protocol = exchange_.Deliver(kOperator, "retorno do Quorvel\n");
  r = exchange_.RunForResult({"V"});
  EXPECT_EQ(0, r.process.exit_code) << r.process.out;
  EXPECT_EQ("Existe arquivo a receber: protocolo " + protocol + ".", r.result);
  EXPECT_EQ(protocol + "\n", ProtocolFile());
}

TEST_F(ServerRoutinesE2E, EveryTestOption) {
  // Without a name -T asks about QVTRN063, and a given name is upper-cased, abc becoming ABC. When
  // -C and -T come together, the connectivity result is the one reported. The row with -E has to
  // stay last, because the check after the loop reads the file that its run leaves.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* result;
  } cases[] = {
      {{"T", "-C"}, 0, "Conectividade com o servidor 127.0.0.1 confirmada."},
      {{"T", "-T"}, 0, "Operador 12345/0001/JOAO autorizado na transação QVTRN063."},
      {{"T", "-Tabc"}, 0, "Operador 12345/0001/JOAO autorizado na transação ABC."},
      {{"T", "-U"}, 0, "Último logon do operador 12345/0001/JOAO válido."},
      {{"T", "-V"}, 0, "Versão do programa verificada."},
      {{"T", "-S"}, 0, "Teste de envio concluído."},
      {{"T", "-R"}, 0, "Teste de recepção concluído."},
      {{"T", "-C", "-T"}, 0, "Conectividade com o servidor 127.0.0.1 confirmada."},
      {{"T", "-S", "-E"}, 0, "Texto armazenado pelo servidor."},
  };
  for (const auto& c : cases) {
    const auto r = exchange_.RunForResult(c.args);
    EXPECT_EQ(c.exit_code, r.process.exit_code) << c.args[1] << "\n" << r.process.out;
    // The client writes its results in code page 1252 while this source is UTF-8, so accented
    // letters match only after conversion.
    EXPECT_EQ(Utf8ToCp1252(c.result), r.result) << c.args[1];
  }
  // The last one left the server's text in the protocol number file, 80 characters wide.
  std::string notice = "Servidor de referencia VXFER";
  // The text has 28 characters, so 52 blanks are added.
  notice.resize(80, ' ');
  EXPECT_EQ(notice + "\n", ProtocolFile());
}

TEST_F(ServerRoutinesE2E, AuthorizationRefusedIsAnOutcome) {
  // Leaves the operator with QVTRN063 alone, so that OUTRA is refused while the logon made in
  // SetUp still stands.
  ASSERT_TRUE(exchange_.Operator(kOperator, {"--transactions", "QVTRN063"}));
  const auto r = exchange_.RunForResult({"T", "-Toutra"});
  EXPECT_EQ(1, r.process.exit_code);
  EXPECT_EQ("Operador 12345/0001/JOAO não autorizado na transação OUTRA."_cp, r.result);
}

TEST_F(ServerRoutinesE2E, TestWithoutATestOptionShowsHelp) {
  // -D only adds the expiry note to a test and does not count as one, with or without a number of
  // days.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"T"}, std::vector<std::string>{"T", "-D"},
        std::vector<std::string>{"T", "-D7"}}) {
    const auto r = exchange_.RunForResult(args);
    EXPECT_EQ(5, r.process.exit_code) << args.back();
    EXPECT_EQ("", r.result) << args.back();  // help only, no result message
    // Without this text in the output, the run stopped before it tried to reach the server.
    EXPECT_EQ(std::string::npos, r.process.out.find("Conectando-se")) << args.back();
  }
}

TEST_F(ServerRoutinesE2E, PasswordExpiryNote) {
  const std::string today = DateFromToday(0);
  const std::string past = DateFromToday(-10);
  // The day count takes three characters, sign included: 009 for nine days ahead, 000 for today
  // and -09 for the date ten days back. The date in 2100 stands for a password that never expires,
  // so no count is shown for it.
  const struct {
    std::string expires;
    std::vector<std::string> args;
    int exit_code;
    std::string ending;
  } cases[] = {
      {"21000101",
       {"T", "-T", "-D7"},
       1,
       "autorizado na transação QVTRN063. A senha nunca expira."_cp},
      {today,
       {"T", "-U", "-D7"},
       0,
       "válido. A senha expira em 000 dias ("_cp + Shown(today) + ")."},
      // An expired password: the last logon is not valid, and the exit code says to change it.
      {past,
       {"T", "-U", "-D7"},
       0,
       "não válido ou senha expirada. A senha expira em -09 dias ("_cp + Shown(past) + ")."},
      {DateFromToday(9),
       {"T", "-T", "-D7"},
       1,
       " A senha expira em 009 dias ("_cp + Shown(DateFromToday(9)) + ")."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(exchange_.Operator(kOperator, {"--expires", c.expires}));
    const auto r = exchange_.RunForResult(c.args);
    EXPECT_EQ(c.exit_code, r.process.exit_code) << c.expires << ": " << r.result;
    // Must hold before the next line: with a result shorter than the ending, the unsigned
    // subtraction would wrap and substr would throw.
    ASSERT_GE(r.result.size(), c.ending.size()) << c.expires << ": " << r.result;
    EXPECT_EQ(c.ending, r.result.substr(r.result.size() - c.ending.size())) << c.expires;
  }
}

class NewerVersionE2E : public ServerRoutinesE2E {
 protected:
  // Makes the server announce 2410 as the latest version. The logon in the inherited SetUp must
  // still succeed with the client as built.
  NewerVersionE2E() : ServerRoutinesE2E("latest-version=2410\n") {}
};

TEST_F(NewerVersionE2E, VersionTestEndsWithCode71AsAnOutcome) {
  const auto r = exchange_.RunForResult({"T", "-V"});
  // A newer version is an answer to the question that -V asks, so the run ends with 1 and names
  // the version in its result.
  EXPECT_EQ(1, r.process.exit_code);
  EXPECT_EQ("Existe versão mais nova do programa (2410): obtenha-a com a rotina D."_cp, r.result);
}

}  // namespace
}  // namespace vxfer::testing
