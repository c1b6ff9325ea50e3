// Routine R from a batch script's point of view: the built VXFERCL fetches what the built
// vxfer-server holds in its outbox, by the protocol number V left or -N names, into a folder or
// a named file, compressed in one session or plain in volumes; an interrupted reception goes on
// with -R; what the server sends wrong ends with its code and never leaves a file that looks
// received.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/receive_e2e_fixture.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- whole receptions

TEST_F(ReceiveE2E, VerifyThenReceiveGivesTheDeliveredBytesIntoAFolderOrANamedFile) {
  Logon();
  fs::create_directory(Work("entrada"));
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    std::string target;  // empty: the folder "entrada", named after the protocol
    const char* extension;
  } cases[] = {
      {"compressed into a folder", {}, RecordText(300000), "", ".txt"},
      {"compressed into a named file", {}, RandomBytes(100000), "recebido.dat", ""},
      {"-S into a folder", {"-S"}, RecordText(200000), "", ".zip"},
      {"-S into a named file, 1 MiB blocks",
       {"-S", "-B1048576"},
       RandomBytes(3 << 20),
       "grande.bin",
       ""},
      {"-S, an empty file", {"-S"}, "", "vazio.txt", ""},
      // 64 KiB blocks are worked on in batches of a megabyte: volumes that end inside a batch,
      // and a last volume smaller than one.
      {"-S, 64 KiB blocks in volumes that end inside a batch",
       {"-S", "-B65536", "-V2621440"},
       RandomBytes((5 << 20) + 12345),
       "lotes.bin",
       ""},
      {"compressed, 64 KiB blocks in batches", {"-B65536"}, RandomBytes((3 << 20) + 999), "z.bin",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string protocol = Deliver(c.data);
    ProcessResult r = Client({"V"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");

    const std::string typed = c.target.empty() ? "entrada" : c.target;
    r = Client(With({"R", typed, "-DR002"}, c.options));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string target =
        c.target.empty() ? Work("entrada/A" + protocol.substr(1) + c.extension) : Work(c.target);
    EXPECT_TRUE(SameBytes(ReadFile(target), c.data));
    EXPECT_EQ(LastLogText(), "Arquivo do protocolo " + protocol + " recebido em " + target + ".");
    EXPECT_NE(OutboxMeta(protocol).find("state=delivered\n"), std::string::npos);
    ExpectNoReceptionFiles(target);
    // Received whole: V no longer offers it.
    r = Client({"V"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
  }
}

TEST_F(ReceiveE2E, PlainVolumesOneSessionEachAreJoinedInOrder) {
  Logon();
  const std::string data = RandomBytes(3000);  // three volumes of at most 1024 bytes
  const std::string protocol = Deliver(data);
  const int first = NextSession();
  const ProcessResult r = Client({"R", "tres.bin", "-DR002", "-N" + protocol, "-V1024", "-B256"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("tres.bin")), data));
  ExpectNoReceptionFiles(Work("tres.bin"));
  const std::string last = LastServerLine(first + 2);
  EXPECT_NE(last.find("volume 3/3 plain: delivered"), std::string::npos) << last;
}

TEST_F(ReceiveE2E, AnOlderFileOfTheTargetsNameIsReplacedOnlyBySuccess) {
  Logon();
  WriteFile(Work("alvo.txt"), "versão anterior");
  const std::string data = RecordText(50000);
  const std::string protocol = Deliver(data);
  const ProcessResult r = Client({"R", "alvo.txt", "-DR002", "-N" + protocol});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("alvo.txt")), data));
}

// ---------------------------------------------------------------- interrupted receptions

TEST_F(ReceiveE2E, AServerCloseDuringVolumeTwoIsResumedFromTheResumeBase) {
  Logon();
  const std::string data = RecordText(3000);
  const std::string protocol = Deliver(data);
  const std::vector<std::string> args{"R",      "lote.txt", "-DR002", "-N" + protocol,
                                      "-V1024", "-B256"};
  // The second volume's session: closed after its second BlockRequest.
  SetFaults(std::to_string(NextSession() + 1) + "/close:3\n");
  ProcessResult r = Client(With(args, {"-S"}));
  ASSERT_EQ(r.exit_code, 2) << r.out;
  EXPECT_FALSE(FileExists(Work("lote.txt")));
  // Volume 1 was joined into the temporary as it arrived: the run that gave up took it away.
  EXPECT_FALSE(FileExists(Work("lote.txt.tmr")));
  // Protocol, a reception, next volume 2 of 3, no older file and no payload total.
  EXPECT_EQ(ReadFile(Work("lote.txt.tmi")).substr(0, 42),
            protocol + "3" + "0002" + "0003" + std::string(24, '0') + "\n");
  // Then the volume size asked for and volume 1 as received (its size and the server's digest).
  EXPECT_EQ(ReadFile(Work("lote.txt.tmi")).substr(42, 23), "00001024\n0001 00001024 ");
  EXPECT_TRUE(FileExists(Work("lote.txt.0001.tmc")));

  SetFaults("");
  r = Client(With(args, {"-S", "-R"}));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("lote.txt")), data));
  ExpectNoReceptionFiles(Work("lote.txt"));
}

TEST_F(ReceiveE2E, AClientKilledInTheMiddleOfAVolumeResumesIt) {
  Logon();
  const std::string data = RandomBytes(3000);
  const std::string protocol = Deliver(data);
  // The second volume's session stalls before its third block: the client waits, mid-volume.
  SetFaults(std::to_string(NextSession() + 1) + "/delay:4:20000\n");
  const std::vector<std::string> args{"R",      "parte.bin", "-DR002", "-N" + protocol,
                                      "-V1024", "-B256",     "-S"};
  {
    DetachedProcess client(install_.exe(), args, install_.work_dir());
    // The volume file is there once the volume has begun; its first two blocks follow within
    // milliseconds (how many of their bytes are in the file yet depends on whether the volume
    // goes straight to the disk), then the stall holds the client for 20 s.
    ASSERT_TRUE(WaitUntil([&]() { return fs::exists(Work("parte.bin.0002.tmc")); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(client.Kill());
  }
  EXPECT_FALSE(FileExists(Work("parte.bin")));
  SetFaults("");
  const ProcessResult r = Client(With(args, {"-R"}));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("parte.bin")), data));
  ExpectNoReceptionFiles(Work("parte.bin"));
}

TEST_F(ReceiveE2E, ALostAnswerToTheLastVolumeIsResumedAndTheFileJoinedAgain) {
  Logon();
  const std::string data = RandomBytes(3000);
  const std::string protocol = Deliver(data);
  // The last volume's session (one block each): closed after the EndRequest, unanswered. The
  // file is checked and joined by then; its volumes must outlive the lost answer.
  SetFaults(std::to_string(NextSession() + 2) + "/close:3\n");
  const std::vector<std::string> args{"R",      "fim.bin", "-DR002", "-N" + protocol,
                                      "-V1024", "-B1024",  "-S"};
  ProcessResult r = Client(args);
  ASSERT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(ReadFile(Work("fim.bin.tmi")).substr(0, 42),
            protocol + "3" + "0003" + "0003" + std::string(24, '0') + "\n");
  // Not confirmed: not under the target's name.
  EXPECT_FALSE(FileExists(Work("fim.bin")));

  SetFaults("");
  r = Client(With(args, {"-R"}));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("fim.bin")), data));
  EXPECT_NE(OutboxMeta(protocol).find("state=delivered\n"), std::string::npos);
  ExpectNoReceptionFiles(Work("fim.bin"));
}

// ---------------------------------------------------------------- what the server sends wrong

TEST_F(ReceiveE2E, DataThatDoesNotCheckLeavesNoFileAndAnOlderOneIntact) {
  Logon();
  const struct {
    const char* name;
    std::string faults;
    std::vector<std::string> options;
    const char* message;
    int size = 20000;
  } cases[] = {
      {"a flipped byte",
       "flip:2\n",
       {},
       "Resumo dos dados recebidos diverge do enviado pelo servidor (rotina 35)."},
      {"a flipped byte, plain",
       "flip:2\n",
       {"-S"},
       "Resumo dos dados recebidos diverge do enviado pelo servidor (rotina 35)."},
      {"a flipped byte, plain, blocks worked on beside the reception",
       "flip:3\n",
       {"-S", "-B65536"},
       "Resumo dos dados recebidos diverge do enviado pelo servidor (rotina 35).",
       300000},
      {"a payload that does not restore", "spoil\n", {}, ""},
      {"a last block longer than the volume announced",
       "long:4:10\n",
       {"-S"},
       "Erro 71 na recepção de mensagem do servidor 127.0.0.1."},
      {"a block larger than the buffer",
       "long:2:10\n",
       {"-S"},
       "Conexão encerrada pelo servidor 127.0.0.1."},
      {"a volume number out of range",
       "volumes:2:1\n",
       {"-S"},
       "Identificação devolvida pelo servidor diverge da enviada."},
      {"a volume count of zero",
       "volumes:1:0\n",
       {"-S"},
       "Identificação devolvida pelo servidor diverge da enviada."},
      {"a block size out of range", "blocksize:2000000\n", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Work("saida.txt"), "arquivo anterior");
    const std::string protocol = Deliver(RecordText(c.size));
    SetFaults(c.faults);
    const ProcessResult r = Client(With({"R", "saida.txt", "-DR002", "-N" + protocol}, c.options));
    SetFaults("");
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(ReadFile(Work("saida.txt")), "arquivo anterior");
    EXPECT_FALSE(FileExists(Work("saida.txt.tmr")));
    if (std::string(c.message).empty()) continue;
    EXPECT_EQ(LastLogText(), c.message);
  }
}

TEST_F(ReceiveE2E, APayloadThatDoesNotRestoreEndsWithCode63) {
  Logon();
  const std::string protocol = Deliver(RecordText(20000));
  SetFaults("spoil\n");
  const ProcessResult r = Client({"R", "x.txt", "-DR002", "-N" + protocol});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(LastLogText().find("na restauração do arquivo recebido (rotina 35)."),
            std::string::npos)
      << LastLogText();
  EXPECT_FALSE(FileExists(Work("x.txt")));
  ExpectNoReceptionFiles(Work("x.txt"));
}

TEST_F(ReceiveE2E, AnotherInstitutionsProtocolIsRefused) {
  Logon();
  const std::string theirs = Deliver(RecordText(1000), "99999");
  const std::string other_operator = Deliver(RecordText(1000), "123456789.MARIA");
  for (const std::string& protocol : {theirs, other_operator}) {
    SCOPED_TRACE(protocol);
    const ProcessResult r = Client({"R", "deles.txt", "-DR002", "-N" + protocol});
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(LastLogText(), "Protocolo " + protocol +
                                 " não encontrado para o usuário 12345/6789/JOAO no servidor "
                                 "127.0.0.1.");
    EXPECT_FALSE(FileExists(Work("deles.txt")));
  }
  EXPECT_EQ(OutboxMeta(theirs, "99999").find("state=delivered"), std::string::npos);
}

}  // namespace
}  // namespace vxfer::testing
