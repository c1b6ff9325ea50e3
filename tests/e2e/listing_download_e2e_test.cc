// Routines R and D beyond one file: listings of what the server holds (31, 32, 33, 40, 42 with
// -L, -T and -I), event reports (R -E, D -E, D -I) and their listing (R -R4, T -S -E with a
// file), a reception into a network destination extracted into a folder, the program download
// into a folder or a file, and the configuration download that the next run uses, or that
// leaves the previous configuration working when it does not load.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/install_folder.h"
#include "support/receive_e2e_fixture.h"
#include "support/server_process.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// The protocol numbers a listing text names, in order.
std::vector<std::string> ProtocolsListed(const std::string& text) {
  std::vector<std::string> protocols;
  for (const std::string& line : Lines(text)) protocols.push_back(line.substr(0, 8));
  return protocols;
}

class ListingDownloadE2E : public ReceiveE2E {
 protected:
  // Places a program file for routine D; its protocol number.
  std::string PlaceProgram(const std::string& data) {
    const std::string file = install_.dir() + "/programa.bin";
    WriteFile(file, data);
    const ProcessResult r =
        RunProcess(ServerBinaryPath(), {"place-program", "--state", state_.path(), "--file", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, 8);
  }
  void PlaceConfiguration(const std::string& plain) {
    const std::string file = install_.dir() + "/nova.cfg";
    WriteFile(file, plain);
    const ProcessResult r =
        RunProcess(ServerBinaryPath(), {"place-config", "--state", state_.path(), "--file", file});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

// ---------------------------------------------------------------- listings

TEST_F(ListingDownloadE2E, ListingsShowWhatTheServerHoldsForTheOperator) {
  Logon();
  const std::string first = Deliver(RecordText(1000), "12345", "primeiro.txt", "R002");
  const std::string second = Deliver(RecordText(2000), "123456789.JOAO", "segundo.txt");
  const std::string other = Deliver(RecordText(3000), "123456789.MARIA", "terceiro.txt");
  const std::string foreign = Deliver(RecordText(10), "99999", "deles.txt");
  ASSERT_EQ(Client({"R", "recebido.txt", "-DR002", "-N" + first}).exit_code, 0);

  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> protocols;
  } cases[] = {
      {"awaiting (31)", {"-R1"}, {second}},
      {"all (32)", {"-R"}, {first, second}},
      {"all, -R with another value (32)", {"-R9"}, {first, second}},
      {"delivered (33)", {"-R3"}, {first}},
      {"one protocol (42)", {"-RP", "-N" + second}, {second}},
      {"one line (-T)", {"-R2", "-T1"}, {first}},
      {"nothing before 2000 (-L)", {"-R2", "-L2000"}, {}},
      {"up to 2099 (-L)", {"-R2", "-L2099"}, {first, second}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work("lista.txt"));
    std::vector<std::string> args{"R", "lista.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string listing = ReadFile(Work("lista.txt"));
    EXPECT_EQ(ProtocolsListed(listing), c.protocols) << listing;
    ExpectNoReceptionFiles(Work("lista.txt"));
  }
  // A line: protocol, state, when placed and delivered, document, size, name.
  ASSERT_EQ(Client({"R", "lista.txt", "-R2"}).exit_code, 0);
  const std::regex line(first + ";delivered;[0-9]{14};[0-9]{14};R002;1000;primeiro.txt\n" + second +
                        ";awaiting;[0-9]{14};;;2000;segundo.txt\n");
  EXPECT_TRUE(std::regex_match(ReadFile(Work("lista.txt")), line)) << ReadFile(Work("lista.txt"));
  EXPECT_EQ(LastLogText(), "Relação de todos os arquivos gravada em " + Work("lista.txt") + ".");
  (void)other;
  (void)foreign;
}

TEST_F(ListingDownloadE2E, AListingForAnotherOperatorOfTheInstitution) {
  Logon();
  const std::string mine = Deliver(RecordText(10), "123456789.JOAO");
  const std::string hers = Deliver(RecordText(10), "123456789.MARIA");
  const std::string everyone = Deliver(RecordText(10), "12345");
  // The operator sees what is addressed to it; -I narrows it to what another operator would.
  ASSERT_EQ(Client({"R", "lista.txt", "-R2"}).exit_code, 0);
  EXPECT_EQ(ProtocolsListed(ReadFile(Work("lista.txt"))),
            (std::vector<std::string>{mine, everyone}));
  ASSERT_EQ(Client({"R", "lista.txt", "-R2", "-I123456789.ANA"}).exit_code, 0);
  EXPECT_EQ(ProtocolsListed(ReadFile(Work("lista.txt"))), std::vector<std::string>{everyone});
  (void)hers;
}

// ---------------------------------------------------------------- event reports

TEST_F(ListingDownloadE2E, EventReportsAreRecordedAndListed) {
  Logon();
  const std::string protocol = Deliver(RecordText(100));
  ProcessResult r = Client({"R", "-DR002", "-N" + protocol, "-E01", "-S00042"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(LastLogText(), "Evento do protocolo " + protocol + " registrado pelo servidor.");
  r = Client({"D", "-N" + protocol, "-E02"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(LastLogText(), "Evento do protocolo " + protocol + " registrado pelo servidor.");
  r = Client({"D", "-N" + protocol, "-I123456789.MARIA"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(LastLogText(), "Informação do operador 12345/6789/MARIA registrada pelo servidor.");
  // Nothing was received: the outbox file still awaits.
  EXPECT_NE(OutboxMeta(protocol).find("state=awaiting"), std::string::npos);

  const std::regex events("[0-9]{14};35;6789/JOAO;01;" + protocol + ";00042;\n" +
                          "[0-9]{14};68;6789/JOAO;02;" + protocol + ";;\n" +
                          "[0-9]{14};67;6789/JOAO;00;" + protocol + ";;123456789 MARIA\n");
  r = Client({"R", "eventos.txt", "-R4"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(std::regex_match(ReadFile(Work("eventos.txt")), events))
      << ReadFile(Work("eventos.txt"));
  EXPECT_EQ(LastLogText(), "Relação de eventos gravada em " + Work("eventos.txt") + ".");
  // T -S -E with a file receives the same listing.
  r = Client({"T", "eventos2.txt", "-S", "-E"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(Work("eventos2.txt")), ReadFile(Work("eventos.txt")));

  // Refused before any session.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"R", "-DR002", "-N" + protocol, "-E1"}, {"R", "-DR002", "-N" + protocol, "-E00"}}) {
    EXPECT_EQ(Client(args).exit_code, 3);
    EXPECT_EQ(LastLogText(), "Informação de evento [-E] omitida ou inválida.");
  }
  EXPECT_EQ(Client({"R", "-DR002", "-N" + protocol, "-E01", "-S12a45"}).exit_code, 3);
  EXPECT_EQ(LastLogText(), "Informação de erro [-S] inválida.");
}

// ---------------------------------------------------------------- network destination

TEST_F(ListingDownloadE2E, ANetworkDestinationReceptionIsExtractedIntoTheFolder) {
  Logon(kLetterOperator);
  const std::string data = RecordText(40000);
  const std::string protocol = Deliver(data, "ABCDE", "remessa.txt");
  fs::create_directory(Work("destino"));
  const ProcessResult r = Client({"R", "destino", "-A\\\\SERVIDOR\\PASTA"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("destino/remessa.txt")), data));
  EXPECT_EQ(LastLogText(),
            "Arquivo do protocolo " + protocol + " recebido na destinação \\\\SERVIDOR\\PASTA.");
  EXPECT_NE(OutboxMeta(protocol, "ABCDE").find("state=delivered"), std::string::npos);
  // Only the extracted file is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Work("destino"))) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"remessa.txt"});
  // The base must be a folder.
  EXPECT_EQ(Client({"R", "nada.txt", "-A\\\\SERVIDOR\\PASTA"}).exit_code, 3);
  EXPECT_EQ(LastLogText(), "Diretório " + Work("nada.txt") + " para a recepção inválido.");
}

// ---------------------------------------------------------------- downloads

TEST_F(ListingDownloadE2E, ProgramDownloadIntoAFolderOrANamedFile) {
  Logon();
  const std::string program = RandomBytes(300000);
  const std::string protocol = PlaceProgram(program);
  fs::create_directory(Work("bin"));
  ProcessResult r = Client({"D", "bin", "-N" + protocol});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("bin/AXFERCL.exe")), program));
  EXPECT_EQ(LastLogText(), "Versão atual do programa recebida em " + Work("bin/AXFERCL.exe") + ".");
  r = Client({"D", "novo.exe", "-N" + protocol});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("novo.exe")), program));
  ExpectNoReceptionFiles(Work("novo.exe"));
  // No program under that number.
  r = Client({"D", "x.exe", "-N99999"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_FALSE(FileExists(Work("x.exe")));
}

TEST_F(ListingDownloadE2E, ConfigurationDownloadIsUsedByTheNextRunOnlyWhenItLoads) {
  Logon();
  const std::string enciphered = ReadFile(install_.File("VXFERWN.CFC"));
  // One that does not load (no Vercfg): refused, the previous one stays and works.
  std::string broken = TestConfiguration(server_->port());
  broken.replace(broken.find("Vercfg="), 7, "Versao=");
  PlaceConfiguration(broken);
  ProcessResult r = Client({"D", "-C"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_EQ(LastLogText(), "Erro na carga da Configuração do Programa.");
  EXPECT_EQ(ReadFile(install_.File("VXFERWN.CFC")), enciphered);
  EXPECT_FALSE(FileExists(install_.File("VXFERWN.CFG.tmr")));
  EXPECT_EQ(Client({"T", "-C"}).exit_code, 0);

  // One that loads: installed enciphered, the plain file left as the program's name.
  std::string next = TestConfiguration(server_->port());
  next.replace(next.find("Vercfg=1.20.3"), 13, "Vercfg=1.30.0");
  PlaceConfiguration(next);
  // Received, but the server does not confirm it: nothing installed, nothing left behind.
  SetFaults("end:3:19\n");
  r = Client({"D", "-C"});
  SetFaults("");
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(ReadFile(install_.File("VXFERWN.CFC")), enciphered);
  EXPECT_FALSE(FileExists(install_.File("VXFERWN.CFG.tmr")));

  r = Client({"D", "-C"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Carregada a versão da configuração 1.30.0"), std::string::npos) << r.out;
  EXPECT_EQ(LastLogText(), "Configuração atual do programa recebida.");
  EXPECT_EQ(ReadFile(install_.File("VXFERWN.CFC")), EncipherConfiguration(next));
  EXPECT_EQ(ReadFile(install_.File("VXFERWN.CFG")), "VXFERCL");
  // The next run uses it: its records carry the new version (the server logs the session).
  r = Client({"T", "-C"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

}  // namespace
}  // namespace vxfer::testing
