// Routine E from a batch script's point of view: the built VXFERCL sends files to the built
// vxfer-server on loopback, in one volume or many, compressed or not, to a network destination,
// with the send options; the server's joined file equals the input byte for byte; the protocol
// number file and the work files; and failures that end with their code and message and lose
// nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "support/call_trace.h"
#include "support/document_records.h"
#include "support/send_e2e_fixture.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- whole sends

TEST_F(SendE2E, OneVolumeArrivesWholeWithOrWithoutCompression) {
  Logon();
  // Each row pairs the options with the exact compression line expected in the server's meta file.
  // Random bytes gain nothing from compression, yet that row still wants compressed=1, because the
  // flag records how the file was sent, not whether it shrank. With -B1048576 and -S, the 3 << 20
  // = 3145728 bytes make three full blocks.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    const char* compressed;
  } cases[] = {
      {"compressed records", {}, RecordText(300000), "compressed=1"},
      {"-S records", {"-S"}, RecordText(300000), "compressed=0"},
      {"compressed random bytes", {}, RandomBytes(200000), "compressed=1"},
      {"-B 256", {"-B256"}, RecordText(20000), "compressed=1"},
      {"-B 1048576", {"-B1048576", "-S"}, RandomBytes(3 << 20), "compressed=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same input name is reused by every row, so a row overwrites the file of the row before
    // it. The check for work files at the end of the body keeps one case from leaking into the
    // next.
    WriteFile(Work("dados.txt"), c.data);
    std::vector<std::string> args{"E", "dados.txt", "-D3050"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The number isn't known beforehand, so it is taken from the client's own message. The store
    // paths below are built from it, which is why an empty number stops the test here.
    const std::string protocol = ProtocolIn(LastLogText());
    ASSERT_FALSE(protocol.empty()) << LastLogText();
    EXPECT_EQ(LastLogText(),
              "Arquivo dados.txt enviado ao Quorvel com o protocolo " + protocol + ".");
    // Equality, not a search: the file holds one number and a newline. The number of the previous
    // row must therefore have been replaced, not kept above the new one.
    EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), c.data));
    EXPECT_TRUE(FileExists(Received(protocol, "complete")));
    const std::string meta = ReadFile(Received(protocol, "meta"));
    // The newline closes the value, so compressed=1 can't be satisfied by a longer value that
    // merely starts with 1.
    EXPECT_NE(meta.find(std::string(c.compressed) + "\n"), std::string::npos) << meta;
    EXPECT_NE(meta.find("document=3050\n"), std::string::npos) << meta;
    // The document names no transaction: the configuration's name of transaction 1.
    EXPECT_NE(meta.find("transaction-name=QVENV001\n"), std::string::npos) << meta;
    EXPECT_EQ(VolumesLogged(protocol, "0", 1), std::vector<std::string>{"1/1"});
    ExpectNoWorkFiles("dados.txt");
  }
}

TEST_F(SendE2E, ManyVolumesOneSessionEachJoinedIntoTheOriginalBytes) {
  Logon();
  // Volumes are cut from the input's size before compression: 4096 * 4 + 100 = 16484 bytes give
  // four full volumes and a fifth of 100, even when compressed. The other row has 8192 * 3 = 24576
  // bytes, an exact multiple, and must end at 3/3 without an empty fourth volume. Its block size
  // of 1000 doesn't divide 8192, so a volume ends in a short block of 192 bytes.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    std::vector<std::string> volumes;
  } cases[] = {
      {"compressed", {"-V4096"}, RecordText(4096 * 4 + 100), {"1/5", "2/5", "3/5", "4/5", "5/5"}},
      {"-S, exact multiple",
       {"-V8192", "-S", "-B1000"},
       RandomBytes(8192 * 3),
       {"1/3", "2/3", "3/3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Work("lote.txt"), c.data);
    std::vector<std::string> args{"E", "lote.txt", "-D3050"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string protocol = ProtocolIn(LastLogText());
    ASSERT_FALSE(protocol.empty()) << LastLogText();
    // Comparing whole lists checks the order as well as the count: a volume missing, repeated or
    // out of turn makes them differ.
    EXPECT_EQ(VolumesLogged(protocol, "0", c.volumes.size()), c.volumes);
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), c.data));
    EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
    ExpectNoWorkFiles("lote.txt");
    // The total is what follows the slash of the last entry: "5/5" gives "5", and the progress
    // line sought is then that of volume 5/5. Finding it shows that the client announced the last
    // volume too.
    const std::string count = c.volumes.back().substr(c.volumes.back().find('/') + 1);
    EXPECT_NE(r.out.find("Iniciando o envio do volume " + count + "/" + count + " do Arquivo."),
              std::string::npos)
        << r.out;
  }
}

// Fault: the volumes were still in the disk's caches when the transfer began, so the server's
// first flush waited for all of them, and a send resumed after a power cut could find a volume
// cut short. Seen from the system calls: every volume file is flushed before the first
// connection to the server.
TEST_F(SendE2E, EveryVolumeIsOnTheDiskBeforeTheFirstIsSent) {
  Logon();
  // 8192 * 3 + 100 = 24676 bytes make three full volumes and one of 100 bytes, the four that the
  // loop at the end looks for. Change the size or -V and that loop's limit must change too.
  const std::string data = RandomBytes(8192 * 3 + 100, 61);
  WriteFile(Work("duravel.bin"), data);
  CallTrace trace;
  std::string skip;
  // Only the two calls whose order matters are traced. Where the trace can't be taken, the helper
  // gives the reason in skip and the test is skipped, since the order can't be judged without it.
  if (!trace.RunClient(install_, "fdatasync,connect",
                       {"E", "duravel.bin", "-D3050", "-V8192", "-S", "-B1000"}, &skip)) {
    GTEST_SKIP() << skip;
  }
  ASSERT_EQ(trace.result().exit_code, 0) << trace.result().out << trace.result().err;
  const std::string protocol = ProtocolIn(LastLogText());
  ASSERT_FALSE(protocol.empty()) << LastLogText();
  EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data));
  // The address narrows the search to connections to the server, leaving out connect calls to
  // other places. A position equal to none() means no match, so it is ruled out before any
  // comparison of positions.
  const std::size_t connected = trace.Find({"connect(", "127.0.0.1"});
  ASSERT_NE(connected, trace.none()) << trace.text();
  for (int volume = 1; volume <= 4; ++volume) {
    SCOPED_TRACE(volume);
    // The trace shows the path of the flushed descriptor closed by ">", so the match ties the
    // flush to one volume's file. The number is padded by the literal "000", which gives 0001 to
    // 0004 and holds for one digit only.
    const std::size_t flushed =
        trace.Find({"fdatasync(", "duravel.bin.000" + std::to_string(volume) + ".tmc>"});
    ASSERT_NE(flushed, trace.none()) << trace.text();
    // Positions in the trace stand for time: a flush found at a smaller position than the
    // connection happened before it.
    EXPECT_LT(flushed, connected) << trace.text();
  }
}

TEST_F(SendE2E, SendOptionsChooseTheTransaction) {
  Logon();
  const std::string document = GoodDocument(3);
  WriteFile(Work("doc.txt"), document);
  // DOC1's row names the transaction TRANSA1; 3050's names none.
  const struct {
    const char* name;
    // Several rows show how an option's text is changed on the way: -I987654321.MARIA is split
    // after the fifth digit and at the dot into 98765/4321/MARIA, and the underscores of
    // -OLOTE_DE_TESTE arrive as spaces.
    std::vector<std::string> options;
    const char* transaction;
    std::string message;  // before the protocol number
    // Lines that the server's meta file must hold, besides the transaction. The name comes from
    // the document's row when it has one (TRANSA1 for DOC1), otherwise from the configuration's
    // name for that transaction, such as QVTST011 for 11.
    std::vector<std::string> facts;
  } cases[] = {
      {"-T",
       {"-DDOC1", "-T"},
       "transaction=11",
       "Envio de teste do arquivo doc.txt concluído com o protocolo ",
       {"cnpj-base=11222333", "document=DOC1", "transaction-name=TRANSA1"}},
      {"-T, a document without transaction",
       {"-D3050", "-T"},
       "transaction=11",
       "Envio de teste do arquivo doc.txt concluído com o protocolo ",
       {"cnpj-base=00000000", "document=3050", "transaction-name=QVTST011"}},
      {"-E",
       {"-DDOC1", "-E"},
       "transaction=3",
       "Arquivo doc.txt de evento enviado com o protocolo ",
       {"transaction-name=TRANSA1"}},
      {"-E, a document without transaction",
       {"-D3050", "-E"},
       "transaction=3",
       "Arquivo doc.txt de evento enviado com o protocolo ",
       {"transaction-name=QVENV003"}},
      {"-I with -N",
       {"-DDOC1", "-I987654321.MARIA", "-N00000042", "-OLOTE_DE_TESTE"},
       "transaction=5",
       "Arquivo doc.txt enviado em nome de 98765/4321/MARIA com o protocolo ",
       {"other-operator=98765/4321/MARIA", "referenced=00000042", "observation=LOTE DE TESTE",
        "transaction-name=TRANSA1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"E", "doc.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string protocol = ProtocolIn(LastLogText());
    ASSERT_FALSE(protocol.empty()) << LastLogText();
    EXPECT_EQ(LastLogText(), c.message + protocol + ".");
    const std::string meta = ReadFile(Received(protocol, "meta"));
    std::vector<std::string> facts = c.facts;
    facts.push_back(c.transaction);
    for (const std::string& fact : facts) {
      // The newline added to the fact matters for the short numbers: without it, transaction=3
      // would also be found in a line such as transaction=30.
      EXPECT_NE(meta.find(fact + "\n"), std::string::npos) << fact << " in " << meta;
    }
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), document));
  }
}

TEST_F(SendE2E, NetworkDestinationTravelsAsAZipAndWritesNoProtocolNumber) {
  Logon(kLetterOperator);
  const std::string data = RecordText(150000);
  WriteFile(Work("rede.txt"), data);
  // Both passes share one store, and the folder of the first is still there during the second. The
  // compression flag is what tells them apart below, so a second pass with the same setting would
  // be ambiguous.
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed);
    std::vector<std::string> args{"E", "rede.txt", "-A\\\\SRV\\SHARE"};
    if (!compressed) args.push_back("-S");
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(LastLogText(), "Arquivo rede.txt enviado para a destinação \\\\SRV\\SHARE.");
    EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
    std::string protocol;
    // Neither the message nor a number file names the protocol for this kind of send, so the
    // folder is found by reading the meta file of each one. If none matches, protocol stays empty
    // and the assertion after the loop stops the test.
    for (const auto& entry : fs::directory_iterator(state_.File("received"))) {
      const std::string meta = ReadFile(entry.path().string() + "/meta");
      if (meta.find("compressed=" + std::string(compressed ? "1" : "0")) != std::string::npos) {
        protocol = entry.path().filename().string();
        EXPECT_NE(meta.find("transaction=19\n"), std::string::npos) << meta;
        EXPECT_NE(meta.find("transaction-name=QVREDE19\n"), std::string::npos) << meta;
        EXPECT_NE(meta.find("extra=rede.txt;\\\\SRV\\SHARE\n"), std::string::npos) << meta;
      }
    }
    ASSERT_FALSE(protocol.empty());
    // The stored data is compared with the plain input in both passes, so any packing used for the
    // journey must have been undone by the server.
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data));
    ExpectNoWorkFiles("rede.txt");
  }
}

TEST_F(SendE2E, VerificationOnlyChecksTheLayoutAndSendsNothing) {
  Logon();
  const std::string document = GoodDocument(5);
  WriteFile(Work("doc.txt"), document);
  // A bare -V asks for the check, while -V with a number, as in -V4096 above, sets the volume
  // size. GoodDocument(5) is reported as 7 records, two more than its argument.
  const ProcessResult r = Client({"E", "doc.txt", "-DDOC1", "-V"});
  // The code is 1 although the message says OK, so a script can't take every nonzero code of
  // routine E for a failure.
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(LastLogText(),
            "Arquivo OK com 7 registros e " + std::to_string(document.size()) + " bytes.");
  // The store folder may not exist when nothing was ever received. The existence test comes first
  // because is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(state_.File("received")) && !fs::is_empty(state_.File("received")));
  EXPECT_FALSE(FileExists(Work("doc.txt.0001.tmc")));
  EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
}

// ---------------------------------------------------------------- failures lose nothing

TEST_F(SendE2E, RefusedDocumentEndsBeforeAnythingIsPrepared) {
  Logon();
  WriteFile(Work("dados.txt"), "conteudo\r\n");
  const ProcessResult r = Client({"E", "dados.txt", "-D9999"});
  // This refusal has a code of its own, 3, unlike the server's refusals in the next test, which
  // end with 2.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(LastLogText(), "Código de documento 9999 inválido.");
  EXPECT_EQ(ReadFile(Work("dados.txt")), "conteudo\r\n");
  EXPECT_FALSE(FileExists(Work("dados.txt.0001.tmc")));
  EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
}

TEST_F(SendE2E, RefusalsOfTheServerKeepTheVolumesForAnotherTry) {
  Logon();  // session 1
  const std::string data = RecordText(50000);
  WriteFile(Work("dados.txt"), data);
  const struct {
    const char* name;
    std::vector<std::string> extra;
    // Written to the server's faults file before the client runs; an empty text clears what the
    // previous row left there.
    std::string faults;    // of the send's session, the server's session `session`
    std::string expected;  // server log result; empty: the message below
    std::string message;
  } cases[] = {
      {"wrong password",
       {"-U123456789.JOAO", "-Serrada1"},
       "",
       "13",
       "Senha do usuário 12345/6789/JOAO não confere."},
      {"a volume refused",
       {},
       "end:2:23\n",
       "",
       "Volume recusado pelo servidor 127.0.0.1: os dados não restauram o arquivo enviado (rotina "
       "01)."},
      {"a volume out of order",
       {},
       "end:2:24\n",
       "",
       "Volume fora de ordem recusado pelo servidor 127.0.0.1 (rotina 01)."},
  };
  // Starts at the logon's session. Every run of the client below takes one more, so the three rows
  // are sessions 2, 3 and 4; another client run added to the loop would shift them.
  int session = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(state_.File("faults"), c.faults);
    // In the first row -S carries text and gives the password, while a bare -S turns compression
    // off.
    std::vector<std::string> args{"E", "dados.txt", "-D3050"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = Client(args);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    if (!c.message.empty()) {
      EXPECT_EQ(LastLogText(), c.message);
    }
    // The increment must happen for every row, including those that don't check the result, or the
    // next row would look at the wrong session.
    const std::string line = LastServerLine(++session);
    if (!c.expected.empty()) {
      EXPECT_NE(line.find("result=" + c.expected + " "), std::string::npos) << line;
    }
    // Nothing lost: the input and its prepared volume stay, no protocol number is written.
    EXPECT_TRUE(SameBytes(ReadFile(Work("dados.txt")), data));
    EXPECT_TRUE(FileExists(Work("dados.txt.0001.tmc")));
    EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
  }
  WriteFile(state_.File("faults"), "");
}

}  // namespace
}  // namespace vxfer::testing
