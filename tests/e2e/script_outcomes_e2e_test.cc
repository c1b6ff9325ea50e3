// What a batch script reads after a run whose own files cannot be written: the protocol number
// file (-P) after a successful send or verification, the message file (-M) and the log (-Z).
// The transfer's outcome is kept in the message, the failure is said beside it, the exit code
// is not success, and no older number or message is left under the name as if it were new.
//
// The tests run as any account, root included: the unwritable places are ones no account can
// write (a "folder" that is a file; a name too long for the temporary that replaces it whole;
// a folder where a file is expected).
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/send_e2e_fixture.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// A file name the system takes, while the temporary name that would replace it whole (the name
// with a suffix) is too long: that file can be removed but never replaced. Given to the client
// as it is, relative to its working folder.
std::string LongestName() { return std::string(250, 'n'); }

// The protocol number a send's message names ("... com o protocolo NNNNNNNN."), or empty.
std::string ProtocolNamed(const std::string& text) {
  const std::string before = "com o protocolo ";
  const std::size_t at = text.find(before);
  return at == std::string::npos ? std::string() : text.substr(at + before.size(), 8);
}

class ScriptOutcomesE2E : public SendE2E {
 protected:
  void SetUp() override { Logon(); }
};

TEST_F(ScriptOutcomesE2E, SendIntoAnUnwritableProtocolFileSaysBothAndIsNoSuccess) {
  WriteFile(Work("dados.txt"), RecordText(20000));
  WriteFile(Work("arquivo"), "not a folder\n");
  const ProcessResult r = Client({"E", "dados.txt", "-D3050", "-P" + Work("arquivo/remessa.num")});
  EXPECT_EQ(2, r.exit_code) << r.out;
  const std::string text = LastLogText();
  const std::string protocol = ProtocolNamed(text);
  // The server holds the file: the message says under which number, and why the file lacks it.
  EXPECT_EQ(0u, text.find("Arquivo dados.txt enviado ao Quorvel com o protocolo ")) << text;
  EXPECT_NE(text.find(" Erro 20 na gravação do arquivo de protocolo " +
                      Work("arquivo/remessa.num") + "."),
            std::string::npos)
      << text;
  EXPECT_FALSE(protocol.empty()) << text;
  EXPECT_TRUE(FileExists(Received(protocol, "complete")));
}

TEST_F(ScriptOutcomesE2E, NoOlderProtocolNumberIsLeftLookingCurrent) {
  const std::string number_file = Work(LongestName());
  WriteFile(Work("dados.txt"), RecordText(20000));
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"send", {"E", "dados.txt", "-D3050"}},
      {"verification, a file waiting", {"V"}},
      {"verification, none waiting", {"V"}},
  };
  const std::string waiting = Deliver(kSendOperator, "retorno\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(number_file, "00000042\n");
    std::vector<std::string> args = c.args;
    args.push_back("-P" + LongestName());
    const ProcessResult r = Client(args);
    EXPECT_EQ(2, r.exit_code) << r.out;
    EXPECT_FALSE(FileExists(number_file)) << "an older number is left: " << ReadFile(number_file);
    EXPECT_NE(LastLogText().find("na gravação do arquivo de protocolo"), std::string::npos)
        << LastLogText();
    if (std::string(c.name) == "verification, a file waiting") {
      EXPECT_EQ(0u, LastLogText().find("Existe arquivo a receber: protocolo " + waiting + "."));
      ASSERT_EQ(0, Client({"R", "-D3050", "-N" + waiting, "recebido.txt"}).exit_code);
    }
  }
}

TEST_F(ScriptOutcomesE2E, AnUnwritableMessageFileLosesNeitherTheMessageNorItsReason) {
  const std::string message_file = Work(LongestName());
  WriteFile(message_file, "Mensagem de uma execução anterior.\n");
  const ProcessResult r = Client({"T", "-C", "-Q", "-M" + LongestName()});
  // The test itself succeeded; its message reaches the error stream, with the reason.
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(r.err.find("Conectividade com o servidor 127.0.0.1 confirmada."), std::string::npos)
      << r.err;
  // (The program's texts stop at 255 characters: the long name is cut.)
  EXPECT_NE(
      r.err.find("Erro 36 na gravação do arquivo de mensagem " + LongestName().substr(0, 100)),
      std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(message_file)) << "an older message is left: " << ReadFile(message_file);
  EXPECT_NE(LastLogText().find("na gravação do arquivo de mensagem"), std::string::npos)
      << LastLogText();
}

TEST_F(ScriptOutcomesE2E, AnUnwritableLogIsReportedOnce) {
  fs::create_directory(Work("pasta.log"));
  const ProcessResult r = Client({"T", "-C", "-Q", "-Z" + Work("pasta.log")});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  const std::string note = "na gravação do arquivo de log " + Work("pasta.log") + ".";
  const std::size_t first = r.err.find(note);
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note, first + 1), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vxfer::testing
