// Routine I as a script runs it, now behind the identification of the operator: registration of
// the program, the reset of the log, and the refusal without an identification.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/exchange.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

const char* const kOperator = "123450001.JOAO";
const std::string kUser = std::string("-U") + kOperator;

class InstallE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(exchange_.Operator(kOperator, {"--password", "segredo1"})); }
  std::string KeyFolder() {
    return exchange_.client().File("registry/Software/Quorvel do Tamar/VXFERCL");
  }

  Exchange exchange_;
};

TEST_F(InstallE2E, NeedsAnIdentification) {
  const auto r = exchange_.RunForResult({"I", "-L"});
  EXPECT_EQ(3, r.process.exit_code);
  EXPECT_EQ("Identificação do usuário (logon) não efetuada."_cp, r.result);
}

TEST_F(InstallE2E, LogResetLeavesItsOneFirstLine) {
  ASSERT_EQ(0, exchange_.Run({"L", kUser, "-Ssegredo1"}).exit_code);
  ASSERT_FALSE(exchange_.LogTexts().empty());
  const auto r = exchange_.RunForResult({"I", "-L"});
  EXPECT_EQ(0, r.process.exit_code) << r.process.out;
  const std::string line =
      "Inicialização do log do VXFERCL - versão "_cp + std::string(VXFER_VERSION_TEXT);
  EXPECT_EQ(line, r.result);
  EXPECT_EQ(std::vector<std::string>{line}, exchange_.LogTexts());
}

TEST_F(InstallE2E, RegistrationUnderTheProgramsKey) {
  // Identified on the command line: no L needed.
  auto r = exchange_.RunForResult({"I", kUser, "-Ssegredo1"});
  EXPECT_EQ(2, r.process.exit_code);
  EXPECT_EQ("Erro 2 na abertura da Registry.", r.result);

  std::filesystem::create_directories(KeyFolder());
  ASSERT_EQ(0, exchange_.Run({"L", kUser, "-Ssegredo1"}).exit_code);
  r = exchange_.RunForResult({"I"});
  EXPECT_EQ(0, r.process.exit_code) << r.process.out;
  EXPECT_EQ("Registrado o programa VXFERCL.", r.result);
  const std::string value = ReadFile(KeyFolder() + "/Programa");
  EXPECT_EQ(0u, value.find("RSA-1024 ")) << value;
  EXPECT_EQ(9u + 16u, value.size()) << value;
}

}  // namespace
}  // namespace vxfer::testing
