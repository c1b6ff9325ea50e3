// A server that misbehaves on purpose, seen from a batch script: for each injected fault the code
// and code2 the session ends with, the result message and the exit code of L, T and V.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/exchange.h"
#include "support/free_port.h"
#include "support/routine_run.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

const char* const kOperator = "123450001.JOAO";

// The sample configuration aimed at port, with a first message row that matches everything and
// shows code/code2/transaction: the session's own numbers, whatever the other rows say.
std::string RevealingConfiguration(int port) {
  std::string text = SampleConfigurationWithPort(port);
  const std::string table = "[TabMen]\r\n";
  text.insert(text.find(table) + table.size(), "M=-1,-1,-1,%12/%13/%11\r\n");
  return text;
}

class SessionFaultsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(exchange_.Operator(kOperator, {"--password", "segredo1"}));
    ASSERT_EQ(0, exchange_.Run({"L", std::string("-U") + kOperator, "-Ssegredo1"}).exit_code);
  }

  Exchange exchange_;
};

TEST_F(SessionFaultsE2E, CodeCode2MessageAndExitCodeOfEachFault) {
  const int refused_port = FreeLoopbackPort();
  const struct {
    const char* fault;  // "refused": nothing listens on the port
    std::vector<std::string> args;
    int exit_code;
    const char* numbers;  // code/code2/transaction
    const char* result;   // with the sample message table
  } cases[] = {
      {"refused",
       {"L", "-U123450001.JOAO", "-Ssegredo1"},
       2,
       "121/10061/62",
       "Conexão recusada pelo servidor 127.0.0.1."},
      {"refused", {"T", "-C"}, 2, "121/10061/72", "Conexão recusada pelo servidor 127.0.0.1."},
      {"refused", {"V"}, 2, "121/10061/61", "Conexão recusada pelo servidor 127.0.0.1."},
      {"cut:1:10", {"T", "-C"}, 2, "126/0/72", "Conexão encerrada pelo servidor 127.0.0.1."},
      {"close:1", {"V"}, 2, "126/0/61", "Conexão encerrada pelo servidor 127.0.0.1."},
      {"number:1:115",
       {"T", "-C"},
       2,
       "123/115/72",
       "Resposta 115 inesperada do servidor 127.0.0.1."},
      {"echo:20",
       {"V"},
       2,
       "125/0/61",
       "Identificação devolvida pelo servidor diverge da enviada."},
      {"echo:55",
       {"T", "-C"},
       2,
       "125/0/72",
       "Identificação devolvida pelo servidor diverge da enviada."},
      {"end:1:71",
       {"L", "-U123450001.JOAO", "-Ssegredo1"},
       1,
       "71/0/62",
       "Rotina 62 encerrada pelo servidor com o código 71/0."},
      {"end:1:71",
       {"T", "-C"},
       1,
       "71/0/72",
       "Rotina 72 encerrada pelo servidor com o código 71/0."},
      {"end:1:71", {"V"}, 2, "71/0/61", "Rotina 61 encerrada pelo servidor com o código 71/0."},
      {"end:1:14",
       {"V"},
       2,
       "14/0/61",
       "Senha do usuário 12345/0001/JOAO expirada: altere-a com a rotina L e as opções -N e -C."},
  };
  for (const auto& c : cases) {
    const std::string fault = c.fault;
    const int port = fault == "refused" ? refused_port : exchange_.port();
    exchange_.SetFaults(fault == "refused" ? "" : fault + "\n");
    const std::string label = fault + " " + c.args[0];

    exchange_.client().WriteConfiguration(RevealingConfiguration(port));
    auto r = exchange_.RunForResult(c.args);
    EXPECT_EQ(c.exit_code, r.process.exit_code) << label << "\n" << r.process.out;
    EXPECT_EQ(c.numbers, r.result) << label;

    exchange_.AimClientAt(port);
    r = exchange_.RunForResult(c.args);
    EXPECT_EQ(c.exit_code, r.process.exit_code) << label;
    EXPECT_EQ(Utf8ToCp1252(c.result), r.result) << label;
  }
}

}  // namespace
}  // namespace vxfer::testing
