// Routines L, V and T run whole in-process against the reference server: their completion, their
// exit codes and the result messages composed from the server's real answers.
#include "routines/server_routine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "routines/logon.h"
#include "run/exit_codes.h"
#include "run/run_context.h"
#include "stores/local_dates.h"
#include "support/exchange.h"
#include "support/free_port.h"
#include "support/reference_server.h"
#include "support/routine_run.h"
#include "support/temp_dir.h"
#include "util/cp1252.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

using testing::ReadFile;
using testing::ReferenceServer;
using testing::RoutineRun;
using testing::StartedRun;
using testing::WriteFile;

// Runs whole client routines against a live reference server and compares the exit code, the
// result text and the files written with what the server's answer should lead to. The runs of a
// test share files of client_: routine L writes the authentication file from which T and V
// identify, so their tests log on first. The server's side is arranged through AddOperator, the
// settings given at construction, delivered files and injected faults. Accented result texts are
// compared in code page 1252.
const char* const kOperator = "123450001.JOAO";
const char* const kPassword = "segredo1";
// An option and its value form one argument without a blank. The messages show this operator as
// 12345/0001/JOAO.
const std::string kLogon = std::string("-U") + kOperator;
const std::string kSecret = std::string("-S") + kPassword;

// "dd/mm/yyyy" of a yyyymmdd date.
std::string Shown(const std::string& date) {
  // Cuts by position, so "20260305" becomes "05/03/2026"; the date must have all eight digits.
  return date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4);
}

class ServerRoutineTest : public ::testing::Test {
 protected:
  // The settings are fixed when the server starts, so a test that needs others derives a fixture,
  // as ServerSettingsTest does. The client gets the port of the server just started.
  explicit ServerRoutineTest(const std::string& settings = "")
      : server_(ReferenceServer::Options{{}, 10000, settings}), client_(server_.port()) {}
  // Tests that need another expiry date or other authorizations add the same operator again, which
  // replaces these defaults.
  void SetUp() override { server_.AddOperator(kOperator, kPassword); }

  std::unique_ptr<StartedRun> Run(const std::vector<std::string>& args) {
    return client_.Run(args);
  }
  // Routine L for the test operator; the authentication file is then there for T and V.
  void LogOn(const std::string& password = kPassword) {
    // An ASSERT in a helper leaves only the helper: after a failed logon the calling test goes on,
    // with the failure recorded.
    auto run = Run({"L", kLogon, "-S" + password});
    ASSERT_EQ(kExitSuccess, run->exit_code) << run->Result();
  }

  // Must stay declared before client_: members are initialized in this order, and the client asks
  // the server for its port.
  ReferenceServer server_;
  RoutineRun client_;
};

// ---------------------------------------------------------------- routine L

TEST_F(ServerRoutineTest, LogonIsAcceptedAndLaterRoutinesIdentifyFromItsFile) {
  auto run = Run({"L", kLogon, kSecret});
  EXPECT_EQ(kExitSuccess, run->exit_code);
  EXPECT_EQ("Operador 12345/0001/JOAO identificado com sucesso.", run->Result());
  EXPECT_NE("", server_.WaitForLogLine("transaction=62 result=0"));

  // Neither user nor password is given, so this run can only identify from the file that L wrote.
  run = Run({"T", "-C"});
  EXPECT_EQ(kExitSuccess, run->exit_code) << run->Result();
  EXPECT_EQ("Conectividade com o servidor 127.0.0.1 confirmada.", run->Result());
}

TEST_F(ServerRoutineTest, LogonRefusedByTheServer) {
  server_.AddOperator("123450002.ANA", "senha123", 3, "20200101");  // expired long ago
  const struct {
    std::string user;
    std::string password;
    const char* message;
  } cases[] = {
      {kOperator, "errada12", "Senha do usuário 12345/0001/JOAO não confere."},
      {"123450009.NINGUEM", "segredo1", "Usuário 12345/0009/NINGUEM desconhecido no VORDANEX."},
      {"123450002.ANA", "senha123",
       "Senha do usuário 12345/0002/ANA expirada: altere-a com a rotina L e as opções -N e -C."},
  };
  // A wrong password, an unknown operator and an expired password all end with the same exit code;
  // only the text tells them apart. The expired operator gives the right password, so the date
  // alone refuses it.
  for (const auto& c : cases) {
    auto run = Run({"L", "-U" + c.user, "-S" + c.password});
    EXPECT_EQ(kExitFailure, run->exit_code) << c.user;
    EXPECT_EQ(Utf8ToCp1252(c.message), run->Result()) << c.user;
  }
}

TEST_F(ServerRoutineTest, PasswordChange) {
  // -N carries the new password and -C the same one again.
  auto run = Run({"L", kLogon, kSecret, "-Nnovasen1", "-Cnovasen1"});
  ASSERT_EQ(kExitSuccess, run->exit_code) << run->Result();
  EXPECT_EQ("Senha do operador 12345/0001/JOAO alterada com sucesso.", run->Result());
  // The deciphered file holds the password from offset 32; "novasen1" fills all 8 characters read
  // there.
  EXPECT_EQ("novasen1", testing::DecipherAuthFile(ReadFile(client_.AuthFile())).substr(32, 8));
  // A later routine identifies from the file with the new password...
  run = Run({"T", "-C"});
  EXPECT_EQ(kExitSuccess, run->exit_code) << run->Result();
  // ... and the old one no longer opens the door.
  run = Run({"L", kLogon, kSecret});
  EXPECT_EQ(kExitFailure, run->exit_code);
  EXPECT_EQ("Senha do usuário 12345/0001/JOAO não confere."_cp, run->Result());
  // Shows that the refusal just before came from the old password and not from an operator left
  // unusable by the change.
  run = Run({"L", kLogon, "-Snovasen1"});
  EXPECT_EQ(kExitSuccess, run->exit_code) << run->Result();
}

TEST_F(ServerRoutineTest, PasswordChangeRefusedByTheServer) {
  // "segredo1" has 8 characters and no blanks, so being equal to the current password is the only
  // rule it breaks.
  auto run = Run({"L", kLogon, kSecret, "-Nsegredo1", "-Csegredo1"});
  EXPECT_EQ(kExitFailure, run->exit_code);
  EXPECT_EQ("Nova senha recusada: de 6 a 8 caracteres sem brancos e diferente da atual.",
            run->Result());
}

// ---------------------------------------------------------------- routine V

TEST_F(ServerRoutineTest, VerificationWithAFileWaiting) {
  LogOn();
  testing::TempDir files;
  WriteFile(files.File("retorno.txt"), "dados\n");
  const std::string protocol = server_.Deliver(kOperator, files.File("retorno.txt"));
  auto run = Run({"V"});
  EXPECT_EQ(kExitSuccess, run->exit_code);
  EXPECT_EQ("Existe arquivo a receber: protocolo " + protocol + ".", run->Result());
  // Besides the message, the number goes to a file of its own, followed by a line feed.
  EXPECT_EQ(protocol + "\n", ReadFile(client_.WorkFile("AXFERCL.NUM")));

  // -P names the file to write.
  run = Run({"V", "-P" + files.File("outro.num")});
  EXPECT_EQ(kExitSuccess, run->exit_code);
  EXPECT_EQ(protocol + "\n", ReadFile(files.File("outro.num")));
}

TEST_F(ServerRoutineTest, VerificationWithNothingWaiting) {
  LogOn();
  // A number left by an earlier run must not survive. The server's answer that nothing is waiting
  // replaces it with zeros, whereas a failed connection leaves the file untouched.
  WriteFile(client_.WorkFile("AXFERCL.NUM"), "00000042\n");
  auto run = Run({"V"});
  // Nothing to receive is an outcome with its own exit code, neither a success nor a failure.
  EXPECT_EQ(kExitOutcome, run->exit_code);
  EXPECT_EQ("Nenhum arquivo a receber.", run->Result());
  EXPECT_EQ("00000000\n", ReadFile(client_.WorkFile("AXFERCL.NUM")));
}

// ---------------------------------------------------------------- routine T

TEST_F(ServerRoutineTest, TestsThatOnlyConnect) {
  LogOn();
  const struct {
    const char* option;
    const char* message;
  } cases[] = {
      {"-C", "Conectividade com o servidor 127.0.0.1 confirmada."},
      {"-S", "Teste de envio concluído."},
      {"-R", "Teste de recepção concluído."},
      {"-V", "Versão do programa verificada."},
  };
  // None of these options comes with a file name or -E; with them -S does more than connect, as
  // the listing and stored-text tests show.
  for (const auto& c : cases) {
    auto run = Run({"T", c.option});
    EXPECT_EQ(kExitSuccess, run->exit_code) << c.option;
    EXPECT_EQ(Utf8ToCp1252(c.message), run->Result()) << c.option;
  }
}

TEST_F(ServerRoutineTest, AuthorizationForATransaction) {
  // Adds the operator again, now with the two transactions it may use.
  server_.AddOperator(kOperator, kPassword, 3, "", "QVTRN063,ABC");
  LogOn();
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"T", "-T"}, kExitSuccess, "Operador 12345/0001/JOAO autorizado na transação QVTRN063."},
      {{"T", "-Tabc"}, kExitSuccess, "Operador 12345/0001/JOAO autorizado na transação ABC."},
      {{"T", "-Txyz"}, kExitOutcome, "Operador 12345/0001/JOAO não autorizado na transação XYZ."},
  };
  // A bare -T asks about QVTRN063, and a name given in lower case is put in upper case before it
  // is asked. A denied transaction is an outcome and not a failure, since the question itself was
  // answered.
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(c.exit_code, run->exit_code) << c.args[1];
    EXPECT_EQ(Utf8ToCp1252(c.message), run->Result()) << c.args[1];
  }
}

TEST_F(ServerRoutineTest, LastLogonNeedsALogon) {
  // Written as L writes it, without the session that records the logon on the server.
  auto run = client_.Start({"L", kLogon, kSecret});
  // Calls only the identification step of L. The authentication file then exists, but the server
  // has seen no logon, so T can identify and still gets a negative answer.
  ASSERT_EQ(1, IdentifyOperator(run->ctx(), kIdentifyForLogon));
  run = Run({"T", "-U"});
  EXPECT_EQ(kExitOutcome, run->exit_code);
  EXPECT_EQ("Último logon do operador 12345/0001/JOAO não válido ou senha expirada."_cp,
            run->Result());
  // The complete routine includes the session, after which the same question gets a positive
  // answer.
  LogOn();
  run = Run({"T", "-U"});
  EXPECT_EQ(kExitSuccess, run->exit_code);
  EXPECT_EQ("Último logon do operador 12345/0001/JOAO válido."_cp, run->Result());
}

TEST_F(ServerRoutineTest, ListingOfEventsIntoAFile) {
  LogOn();
  const std::string file = client_.WorkFile("eventos.txt");
  // The file name makes this a listing; the same options without one store a text from the server,
  // as TextToStoreGoesToTheProtocolNumberFile shows.
  auto run = Run({"T", file, "-S", "-E"});
  EXPECT_EQ(kExitSuccess, run->exit_code) << run->Result();
  EXPECT_EQ("Relação de eventos gravada em "_cp + file + ".", run->Result());
  // No event has been reported: an empty listing.
  EXPECT_TRUE(testing::FileExists(file));
  EXPECT_EQ("", testing::ReadFile(file));
}

TEST_F(ServerRoutineTest, PasswordExpiryNote) {
  // Read once and used for the expiry dates as well as the expected texts, so that both start from
  // the same day.
  const std::string today = server::LocalDate();
  const struct {
    const char* name;
    std::string expires;
    std::vector<std::string> args;
    int exit_code;
    std::string note;
  } cases[] = {
      {"never", "21000101", {"T", "-T", "-D7"}, kExitOutcome, " A senha nunca expira."},
      {"2099 counts", "20991231", {"T", "-T", "-D99999"}, kExitSuccess, ""},
      {"today",
       today,
       {"T", "-T", "-D7"},
       kExitSuccess,
       " A senha expira em 000 dias (" + Shown(today) + ")."},
      {"in 7 days",
       server::AddDays(today, 7),
       {"T", "-U", "-D7"},
       kExitSuccess,
       " A senha expira em 007 dias (" + Shown(server::AddDays(today, 7)) + ")."},
      {"in 8 days",
       server::AddDays(today, 8),
       {"T", "-T", "-D7"},
       kExitOutcome,
       " A senha expira em 008 dias (" + Shown(server::AddDays(today, 8)) + ")."},
      // Without a limit of its own the reply's default (4 days here) is the limit.
      {"reply's limit",
       server::AddDays(today, 4),
       {"T", "-T", "-D"},
       kExitSuccess,
       " A senha expira em 004 dias (" + Shown(server::AddDays(today, 4)) + ")."},
      {"reply's limit passed",
       server::AddDays(today, 5),
       {"T", "-T", "-D0"},
       kExitOutcome,
       " A senha expira em 005 dias (" + Shown(server::AddDays(today, 5)) + ")."},
      // Expired: the server flags the last logon as not valid, and the count says to change it.
      {"expired",
       server::AddDays(today, -10),
       {"T", "-U", "-D7"},
       kExitSuccess,
       " A senha expira em -09 dias (" + Shown(server::AddDays(today, -10)) + ")."},
  };
  // The limit is inclusive: with -D7 a password with 7 days left gives success and one with 8
  // gives the outcome code. 20991231 is still counted in days, while 21000101 is reported as never
  // expiring. -D and -D0 both fall back on the limit in the reply.
  for (const auto& c : cases) {
    // Replaces the operator's record, so each row starts with its own expiry date.
    server_.AddOperator(kOperator, kPassword, 3, c.expires);
    // L records the identification even when the server refuses an expired password.
    (void)Run({"L", kLogon, kSecret});
    auto run = Run(c.args);
    EXPECT_EQ(c.exit_code, run->exit_code) << c.name << ": " << run->Result();
    const std::string result = run->Result();
    // For the row that expires in 2099 the number of days depends on the day of the run, so only
    // the beginning of the note is looked for.
    if (c.note.empty()) {
      EXPECT_NE(std::string::npos, result.find(" A senha expira em ")) << c.name << ": " << result;
    } else {
      // Has to stop the test before the next line: with a result shorter than the note, the
      // unsigned subtraction there would wrap round.
      ASSERT_GE(result.size(), c.note.size()) << c.name;
      // The note follows the routine's own message, which differs between -T and -U, so only the
      // end is compared.
      EXPECT_EQ(c.note, result.substr(result.size() - c.note.size())) << c.name;
    }
  }
}

TEST_F(ServerRoutineTest, TestWithoutDaysHasNoNote) {
  // The logon matters for the check below: the text for a logon that is not valid contains "senha"
  // itself.
  LogOn();
  auto run = Run({"T", "-U"});
  EXPECT_EQ(std::string::npos, run->Result().find("senha"));
}

class ServerSettingsTest : public ServerRoutineTest {
 protected:
  // The settings are lines of text, each ended by a line feed, and must reach the base class
  // because the server starts there.
  ServerSettingsTest()
      : ServerRoutineTest("latest-version=9999\nnotice=Aviso do servidor: sistema em teste\n") {}
};

TEST_F(ServerSettingsTest, NewerVersionEndsWithCode71) {
  LogOn();
  // The same option reports success in TestsThatOnlyConnect; here the server announces version
  // 9999, so the run ends with the outcome code instead.
  auto run = Run({"T", "-V"});
  EXPECT_EQ(kExitOutcome, run->exit_code);
  EXPECT_EQ("Existe versão mais nova do programa (9999): obtenha-a com a rotina D."_cp,
            run->Result());
}

TEST_F(ServerSettingsTest, TextToStoreGoesToTheProtocolNumberFile) {
  LogOn();
  auto run = Run({"T", "-S", "-E"});
  EXPECT_EQ(kExitSuccess, run->exit_code);
  EXPECT_EQ("Texto armazenado pelo servidor.", run->Result());
  std::string text = "Aviso do servidor: sistema em teste";
  // The notice has 35 characters and is filled with 45 blanks to a fixed width of 80 before the
  // line feed.
  text.resize(80, ' ');
  EXPECT_EQ(text + "\n", ReadFile(client_.WorkFile("AXFERCL.NUM")));
}

// ---------------------------------------------------------------- exit codes of session results

TEST_F(ServerRoutineTest, ServerCode71IsAnOutcomeForLAndTOnly) {
  // Has to come before the fault is set, as a logon after it would end with code 71 too.
  LogOn();
  server_.SetFaults("end:1:71\n");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"L", kLogon, kSecret},
       kExitOutcome,
       "Rotina 62 encerrada pelo servidor com o código 71/0."},
      {{"T", "-C"}, kExitOutcome, "Rotina 72 encerrada pelo servidor com o código 71/0."},
      {{"V"}, kExitFailure, "Rotina 61 encerrada pelo servidor com o código 71/0."},
      // A password change runs under the letter @: not L any more.
      {{"L", kLogon, kSecret, "-Nnovasen1", "-Cnovasen1"},
       kExitFailure,
       "Rotina 65 encerrada pelo servidor com o código 71/0."},
  };
  // The fault stays in force for all rows. The same code gives the outcome exit for L and T but a
  // failure for V and for the password change, so the exit code depends on the routine as well as
  // on the server's code.
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(c.exit_code, run->exit_code) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(Utf8ToCp1252(c.message), run->Result()) << c.args[0] << " " << c.args.back();
  }
}

TEST_F(ServerRoutineTest, RefusedConnectionIsAFailureOfEveryRoutine) {
  LogOn();
  // From here on the client uses a port on which nothing listens. The logon came first because it
  // needs the real server.
  client_.WriteConfiguration(testing::SampleConfigurationWithPort(testing::FreeLoopbackPort()));
  // The element type is spelled out because a nested braced list gives the loop no type to deduce.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"L", kLogon, kSecret}, std::vector<std::string>{"T", "-C"},
        std::vector<std::string>{"V"}}) {
    auto run = Run(args);
    EXPECT_EQ(kExitFailure, run->exit_code) << args[0];
    EXPECT_EQ(kCodeConnect, run->ctx().session.message.code) << args[0];
    // The second code keeps the detail of the connection error; the default text of the next test
    // prints both codes, as 121/10061.
    EXPECT_EQ(10061, run->ctx().session.message.code2) << args[0];
    EXPECT_EQ("Conexão recusada pelo servidor 127.0.0.1."_cp, run->Result()) << args[0];
  }
  // Nothing to complete: V leaves the protocol number file alone.
  EXPECT_FALSE(testing::FileExists(client_.WorkFile("AXFERCL.NUM")));
}

TEST_F(ServerRoutineTest, DefaultTextWhenTheTableHasNoRow) {
  // The replacement configuration has no rows for messages, so the refused connection gets the
  // built-in text with both codes and the routine number. No earlier logon is needed, since L
  // takes the operator from its options.
  client_.WriteConfiguration(
      "[Main]\r\nVercfg=1.20.3\r\nPorta=" + std::to_string(testing::FreeLoopbackPort()) + "\r\n");
  auto run = Run({"L", kLogon, kSecret});
  EXPECT_EQ(kExitFailure, run->exit_code);
  EXPECT_EQ("Erro 121/10061 na rotina 62 não previsto."_cp, run->Result());
}

TEST_F(ServerRoutineTest, SealingFailureStopsBeforeConnecting) {
  // T and V need the authentication file to get as far as sealing.
  LogOn();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"L", kLogon, kSecret}, std::vector<std::string>{"T", "-C"},
        std::vector<std::string>{"V"}}) {
    // A server key blob whose length words are wrong: the transform refuses to seal.
    auto run = client_.Run(args, [](RunContext& ctx) { ctx.crypto.keys->server_blob[0] = 0; });
    // The hook damages the key in the run's context before the routine uses it. The exit code
    // differs from that of a failed connection, since the run ends before there is one.
    EXPECT_EQ(kExitRefused, run->exit_code) << args[0];
    EXPECT_EQ("Erro 2 na cifragem dos registros de controle.", run->Result()) << args[0];
  }
}

TEST_F(ServerRoutineTest, SocketThatCannotBeCreatedEndsWithExitCode4) {
  LogOn();
  // Start is used instead of Run so that the test can do the steps itself and take the descriptors
  // away between them.
  auto run = client_.Start({"T", "-C"});
  // Must come before the descriptors are used up, as reading the authentication file takes one.
  ASSERT_EQ(1, IdentifyOperator(run->ctx(), kIdentifyForOthers));
  // Use up every descriptor under a lowered limit, so that the session gets no socket.
  rlimit saved{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  rlimit lowered = saved;
  // The soft limit is only ever lowered, for instance from 1024 to 256; a limit already below 256
  // stays. This also bounds the number of duplicates made below.
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &lowered));
  std::vector<int> held;
  const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  held.push_back(source);
  // Duplicates until dup fails, which means that the table is full and no further descriptor can
  // be opened.
  for (int fd; (fd = ::dup(source)) >= 0;) held.push_back(fd);
  // The exit code is kept and checked only after the clean-up, because the lowered limit applies
  // to the whole process.
  const int exit_code = RunServerRoutine(run->ctx());
  // Frees the descriptors before any check can end the test early.
  for (const int fd : held) ::close(fd);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));
  // Without a socket the run ends with the start-up code, not with the failure code that a refused
  // connection gives.
  EXPECT_EQ(kExitStartup, exit_code);
  EXPECT_EQ(10024, run->ctx().session.message.code2);
  EXPECT_EQ("Erro 10024 na conexão com o servidor 127.0.0.1."_cp, run->Result());
}

}  // namespace
}  // namespace vxfer
