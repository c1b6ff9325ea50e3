// Routine E from a batch script's point of view: the built VXFERCL sends files to the built
// vxfer-server on loopback, in one volume or many, compressed or not, to a network destination,
// with the send options; the server's joined file equals the input byte for byte; the protocol
// number file and the work files; interrupted sends (the server gone, the client killed) resumed
// with -R; and failures that end with their code and message and lose nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/document_records.h"
#include "support/e2e_helpers.h"
#include "support/install_folder.h"
#include "support/process_runner.h"
#include "support/reference_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOperator = "123456789.JOAO";
constexpr const char* kPassword = "segredo1";
constexpr const char* kLetterOperator = "ABCDE.JOAO";  // may send to a network destination

// Bytes that compress a few times over (records of digits and names), as a document would.
std::string RecordText(std::size_t size) {
  static const char* const kNames[] = {"MARIA DA SILVA", "JOSE PEREIRA", "ANA LIMA",
                                       "COMERCIAL NORTE LTDA"};
  std::string text;
  std::uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    char line[96];
    std::snprintf(line, sizeof line, "1%08u%-24s%012u20240611\r\n", x % 100000000u,
                  kNames[(x >> 8) % 4], x);
    text += line;
  }
  text.resize(size);
  return text;
}

// Bytes that do not compress.
std::string RandomBytes(std::size_t size) {
  std::string data(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  return data;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; first difference at " << at;
}

// A child started without waiting for it (the kill test needs its process id).
class Detached {
 public:
  Detached(const std::string& program, const std::vector<std::string>& args,
           const std::string& folder) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (::chdir(folder.c_str()) != 0) _exit(126);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Detached() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Kills the child with SIGKILL and reaps it: true when the signal ended it.
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return done > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  // True while the child runs.
  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// Waits up to timeout_ms for a condition, checking every 10 ms.
template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SendE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {kOperator, kLetterOperator}) {
      const ProcessResult r =
          RunProcess(ServerBinaryPath(), {"operator", "--state", state_.path(), "--id", id,
                                          "--password", kPassword});
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        "--state", state_.path(), "--key", DemoServerKeyPath(), "--client-timeout-ms", "20000"});
    ASSERT_GT(server_->port(), 0);
    for (const char* library : {"libizip_zip.so", "libizip_unz.so"}) {
      fs::copy_file(BuiltBinary(library), install_.File(library));
    }
    install_.WriteConfiguration(TestConfiguration(server_->port()));
  }

  // The sample configuration pointed at the server, with small volumes allowed and a document
  // whose layout the test documents follow (DOC1, criterion CRT01).
  static std::string TestConfiguration(int port) {
    std::string text = SampleConfiguration();
    const auto replace = [&text](const std::string& from, const std::string& to) {
      const std::size_t at = text.find(from);
      if (at == std::string::npos) throw std::runtime_error("no " + from);
      text.replace(at, from.size(), to);
    };
    replace("Porta=7400", "Porta=" + std::to_string(port));
    replace("MinVolume=65536", "MinVolume=1024");
    replace("[TabArq]\r\n", "[TabArq]\r\nA90=DOC1,1/0/TRANSA1,DESTINO1,CRT01\r\n");
    replace("[TabCrt]\r\n", "[TabCrt]\r\nC90=CRT01,102,1,0HDR,4,5,9TRL,4,95,6,9,10,24,5\r\n");
    return text;
  }

  ProcessResult Client(const std::vector<std::string>& args, int timeout_ms = 60000) {
    ProcessOptions options;
    options.timeout_ms = timeout_ms;
    return install_.Run(args, options);
  }
  void Logon(const char* id = kOperator) {
    const ProcessResult r = Client({"L", std::string("-U") + id, std::string("-S") + kPassword});
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  // The last text the client logged, in UTF-8.
  std::string LastLogText() {
    const auto texts = LogTexts(ReadFile(install_.File("VXFERCL.LOG")));
    return texts.empty() ? std::string() : Cp1252ToUtf8(texts.back());
  }
  std::string Work(const std::string& name) const { return install_.WorkFile(name); }
  std::string Received(const std::string& protocol, const std::string& name) const {
    return state_.File("received/" + protocol + "/" + name);
  }
  // The protocol number at the end of a success message.
  static std::string ProtocolIn(const std::string& text) {
    std::smatch m;
    return std::regex_search(text, m, std::regex("protocolo ([0-9]{8})\\.$")) ? m[1].str() : "";
  }
  // The volumes ("k/N") of the protocol that the server's log shows with the result, in order,
  // once it shows as many as expected (a session's line comes after the client has gone).
  std::vector<std::string> VolumesLogged(const std::string& protocol, const std::string& result,
                                         std::size_t expected) {
    const std::regex line("result=" + result + " .*protocol " + protocol +
                          " volume ([0-9]+/[0-9]+)");
    std::vector<std::string> volumes;
    WaitUntil(
        [&]() {
          volumes.clear();
          for (const std::string& l : Lines(ReadFile(state_.File("vxfer-server.log")))) {
            std::smatch m;
            if (std::regex_search(l, m, line)) volumes.push_back(m[1].str());
          }
          return volumes.size() >= expected;
        },
        5000);
    return volumes;
  }
  // The server's last log line, once it names the session (lines come after the client went).
  std::string LastServerLine(int session) {
    std::string last;
    WaitUntil(
        [&]() {
          const auto lines = Lines(ReadFile(state_.File("vxfer-server.log")));
          last = lines.empty() ? "" : lines.back();
          return last.find("session=" + std::to_string(session) + " ") != std::string::npos;
        },
        5000);
    return last;
  }
  // None of the work files of a send of `name` is left in the working folder.
  void ExpectNoWorkFiles(const std::string& name) {
    for (const auto& entry : fs::directory_iterator(install_.work_dir())) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(name + ".", 0) != 0) continue;
      for (const char* ending : {".tmc", ".tmi", ".tmz"}) {
        EXPECT_FALSE(file.ends_with(ending)) << file << " was left";
      }
    }
  }

  TempDir state_;
  std::unique_ptr<ServerProcess> server_;
  InstallFolder install_;
};

// ---------------------------------------------------------------- whole sends

TEST_F(SendE2E, OneVolumeArrivesWholeWithOrWithoutCompression) {
  Logon();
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
    WriteFile(Work("dados.txt"), c.data);
    std::vector<std::string> args{"E", "dados.txt", "-D3050"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string protocol = ProtocolIn(LastLogText());
    ASSERT_FALSE(protocol.empty()) << LastLogText();
    EXPECT_EQ(LastLogText(), "Arquivo dados.txt enviado ao Quorvel com o protocolo " + protocol + ".");
    EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), c.data));
    EXPECT_TRUE(FileExists(Received(protocol, "complete")));
    const std::string meta = ReadFile(Received(protocol, "meta"));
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
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    std::vector<std::string> volumes;
  } cases[] = {
      {"compressed", {"-V4096"}, RecordText(4096 * 4 + 100), {"1/5", "2/5", "3/5", "4/5", "5/5"}},
      {"-S, exact multiple", {"-V8192", "-S", "-B1000"}, RandomBytes(8192 * 3),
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
    EXPECT_EQ(VolumesLogged(protocol, "0", c.volumes.size()), c.volumes);
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), c.data));
    EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
    ExpectNoWorkFiles("lote.txt");
    const std::string count = c.volumes.back().substr(c.volumes.back().find('/') + 1);
    EXPECT_NE(r.out.find("Iniciando o envio do volume " + count + "/" + count + " do Arquivo."),
              std::string::npos)
        << r.out;
  }
}

TEST_F(SendE2E, SendOptionsChooseTheTransaction) {
  Logon();
  const std::string document = GoodDocument(3);
  WriteFile(Work("doc.txt"), document);
  // DOC1's row names the transaction TRANSA1; 3050's names none.
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* transaction;
    std::string message;  // before the protocol number
    std::vector<std::string> facts;
  } cases[] = {
      {"-T", {"-DDOC1", "-T"}, "transaction=11",
       "Envio de teste do arquivo doc.txt concluído com o protocolo ",
       {"cnpj-base=11222333", "document=DOC1", "transaction-name=TRANSA1"}},
      {"-T, a document without transaction", {"-D3050", "-T"}, "transaction=11",
       "Envio de teste do arquivo doc.txt concluído com o protocolo ",
       {"cnpj-base=00000000", "document=3050", "transaction-name=QVTST011"}},
      {"-E", {"-DDOC1", "-E"}, "transaction=3",
       "Arquivo doc.txt de evento enviado com o protocolo ", {"transaction-name=TRANSA1"}},
      {"-E, a document without transaction", {"-D3050", "-E"}, "transaction=3",
       "Arquivo doc.txt de evento enviado com o protocolo ", {"transaction-name=QVENV003"}},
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
      EXPECT_NE(meta.find(fact + "\n"), std::string::npos) << fact << " in " << meta;
    }
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), document));
  }
}

TEST_F(SendE2E, NetworkDestinationTravelsAsAZipAndWritesNoProtocolNumber) {
  Logon(kLetterOperator);
  const std::string data = RecordText(150000);
  WriteFile(Work("rede.txt"), data);
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed);
    std::vector<std::string> args{"E", "rede.txt", "-A\\\\SRV\\SHARE"};
    if (!compressed) args.push_back("-S");
    const ProcessResult r = Client(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(LastLogText(), "Arquivo rede.txt enviado para a destinação \\\\SRV\\SHARE.");
    EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
    std::string protocol;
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
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data));
    ExpectNoWorkFiles("rede.txt");
  }
}

TEST_F(SendE2E, VerificationOnlyChecksTheLayoutAndSendsNothing) {
  Logon();
  const std::string document = GoodDocument(5);
  WriteFile(Work("doc.txt"), document);
  const ProcessResult r = Client({"E", "doc.txt", "-DDOC1", "-V"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(LastLogText(),
            "Arquivo OK com 7 registros e " + std::to_string(document.size()) + " bytes.");
  EXPECT_FALSE(fs::exists(state_.File("received")) &&
               !fs::is_empty(state_.File("received")));
  EXPECT_FALSE(FileExists(Work("doc.txt.0001.tmc")));
  EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
}

// ---------------------------------------------------------------- interrupted and resumed

// Three volumes of 4096 bytes at most, sent without compression in blocks of 1024: each volume
// takes four data blocks, so a fault can land in the middle of one.
class ResumeE2E : public SendE2E {
 protected:
  void SetUp() override {
    SendE2E::SetUp();
    Logon();  // server session 1; the volumes of the first run are sessions 2, 3, 4
    data_ = RandomBytes(4096 * 2 + 1500);
    WriteFile(Work("grande.dat"), data_);
  }
  const std::vector<std::string> send_{"E", "grande.dat", "-D3050", "-S", "-V4096", "-B1024"};
  const std::vector<std::string> resume_{"E", "grande.dat", "-D3050", "-S", "-B1024", "-R"};

  // After an interruption in volume 2: its base names the next volume, and volumes 2 and 3 wait.
  std::string ExpectInterruptedInVolume2() {
    const std::string base = ReadFile(Work("grande.dat.tmi"));
    EXPECT_TRUE(std::regex_match(base, std::regex("[0-9]{8}100020003[0-9]{24}\n"))) << base;
    EXPECT_EQ(base.substr(17, 12), "00000000" + std::to_string(data_.size()));
    EXPECT_FALSE(FileExists(Work("grande.dat.0001.tmc")));
    EXPECT_TRUE(FileExists(Work("grande.dat.0002.tmc")));
    EXPECT_TRUE(FileExists(Work("grande.dat.0003.tmc")));
    EXPECT_FALSE(FileExists(Work("AXFERCL.NUM")));
    const std::string protocol = base.substr(0, 8);
    EXPECT_FALSE(FileExists(Received(protocol, "complete")));
    EXPECT_EQ(ReadFile(Received(protocol, "data.part")).size(), 4096u);
    return protocol;
  }
  // -R sends volumes 2 and 3 only, and the server joins all three.
  void ExpectResumed(const std::string& protocol,
                     const std::vector<std::string>& volumes = {"1/3", "2/3", "3/3"}) {
    const ProcessResult r = Client(resume_);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(LastLogText(),
              "Arquivo grande.dat enviado ao Quorvel com o protocolo " + protocol + ".");
    EXPECT_EQ(VolumesLogged(protocol, "0", volumes.size()), volumes);
    // The first run's volume 1 named the configuration's transaction, every later session the
    // protocol number: the resumed one (transaction 2) from the base, the last from the reply.
    const std::string log = ReadFile(state_.File("vxfer-server.log"));
    for (const std::string& line :
         {"transaction=1 result=0 .*protocol " + protocol + " volume 1/3 named QVENV001",
          "transaction=2 result=0 .*protocol " + protocol + " volume 2/3 named " + protocol,
          "transaction=1 result=0 .*protocol " + protocol + " volume 3/3 named " + protocol}) {
      EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line << " in " << log;
    }
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data_));
    EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
    ExpectNoWorkFiles("grande.dat");
    EXPECT_NE(r.out.find("Usuário/Operação validados no VORDANEX"), std::string::npos);
    EXPECT_EQ(r.out.find("Preparando volume"), std::string::npos) << r.out;
  }

  std::string data_;
};

TEST_F(ResumeE2E, ServerGoneInTheMiddleOfVolume2) {
  WriteFile(state_.File("faults"), "3/close:3\n");  // after volume 2's second data block
  const ProcessResult r = Client(send_);
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(LastLogText(), "Conexão encerrada pelo servidor 127.0.0.1.");
  const std::string protocol = ExpectInterruptedInVolume2();
  WriteFile(state_.File("faults"), "");
  ExpectResumed(protocol);
}

TEST_F(ResumeE2E, ClientKilledInTheMiddleOfVolume2) {
  // The server holds its answer to volume 2's second data block for a while: the kill lands
  // while the client waits for it, with half of the volume on the server.
  WriteFile(state_.File("faults"), "3/delay:3:1500\n");
  Detached client(install_.exe(), send_, install_.work_dir());
  ASSERT_TRUE(WaitUntil([&]() { return FileExists(Work("grande.dat.tmi")); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(client.Running());
  ASSERT_TRUE(client.Kill());
  WriteFile(state_.File("faults"), "");
  // The server notices the connection gone once its delayed answer fails.
  ASSERT_TRUE(WaitUntil([&]() {
    return ReadFile(state_.File("vxfer-server.log")).find("session=3 ") != std::string::npos;
  }));
  const std::string protocol = ExpectInterruptedInVolume2();
  ExpectResumed(protocol);
}

TEST_F(ResumeE2E, AVolumeWhoseAnswerWasLostIsSentAgain) {
  // The server joins volume 2 but its answer to the EndRequest never arrives: the client's base
  // still names volume 2, which goes again and replaces what the server had joined.
  WriteFile(state_.File("faults"), "3/cut:6:0\n");
  EXPECT_EQ(Client(send_).exit_code, 2);
  const std::string base = ReadFile(Work("grande.dat.tmi"));
  ASSERT_EQ(base.substr(8, 9), "100020003") << base;
  const std::string protocol = base.substr(0, 8);
  EXPECT_EQ(ReadFile(Received(protocol, "data.part")).size(), 8192u);  // volume 2 is there
  WriteFile(state_.File("faults"), "");
  ExpectResumed(protocol, {"1/3", "2/3", "2/3", "3/3"});
}

TEST_F(ResumeE2E, TestSendResumedAtItsLastVolume) {
  std::vector<std::string> send = send_;
  send.push_back("-T");
  WriteFile(state_.File("faults"), "4/close:2\n");  // in volume 3, after its first data block
  EXPECT_EQ(Client(send).exit_code, 2);
  const std::string base = ReadFile(Work("grande.dat.tmi"));
  ASSERT_EQ(base.substr(8, 9), "200030003") << base;  // a test send (kind 2), next volume 3
  const std::string protocol = base.substr(0, 8);
  EXPECT_FALSE(FileExists(Work("grande.dat.0002.tmc")));
  EXPECT_TRUE(FileExists(Work("grande.dat.0003.tmc")));
  WriteFile(state_.File("faults"), "");
  std::vector<std::string> resume = resume_;
  resume.push_back("-T");
  const ProcessResult r = Client(resume);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Only one session: it stays transaction 10, whose message names the resumption.
  EXPECT_EQ(LastLogText(),
            "Envio de teste retomado do arquivo grande.dat concluído com o protocolo " + protocol +
                ".");
  EXPECT_NE(LastServerLine(5).find("transaction=10 result=0"), std::string::npos);
  EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data_));
  EXPECT_EQ(ReadFile(Work("AXFERCL.NUM")), protocol + "\n");
  ExpectNoWorkFiles("grande.dat");
}

// ---------------------------------------------------------------- failures lose nothing

TEST_F(SendE2E, RefusedDocumentEndsBeforeAnythingIsPrepared) {
  Logon();
  WriteFile(Work("dados.txt"), "conteudo\r\n");
  const ProcessResult r = Client({"E", "dados.txt", "-D9999"});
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
    std::string faults;    // of the send's session, the server's session `session`
    std::string expected;  // server log result; empty: the message below
    std::string message;
  } cases[] = {
      {"wrong password", {"-U123456789.JOAO", "-Serrada1"}, "", "13",
       "Senha do usuário 12345/6789/JOAO não confere."},
      {"a volume refused",
       {},
       "end:2:23\n",
       "",
       "Volume recusado pelo servidor 127.0.0.1: os dados não restauram o arquivo enviado (rotina "
       "01)."},
      {"a volume out of order", {}, "end:2:24\n", "",
       "Volume fora de ordem recusado pelo servidor 127.0.0.1 (rotina 01)."},
  };
  int session = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(state_.File("faults"), c.faults);
    std::vector<std::string> args{"E", "dados.txt", "-D3050"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = Client(args);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    if (!c.message.empty()) {
      EXPECT_EQ(LastLogText(), c.message);
    }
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

TEST_F(ResumeE2E, DigestMismatchFoundByTheServerKeepsTheResumeBase) {
  WriteFile(state_.File("faults"), "3/close:3\n");
  ASSERT_EQ(Client(send_).exit_code, 2);
  const std::string protocol = ExpectInterruptedInVolume2();
  WriteFile(state_.File("faults"), "");
  // A byte of volume 2's encrypted data changes on the disk before the resumption.
  std::string volume = ReadFile(Work("grande.dat.0002.tmc"));
  volume[224 + 2000] ^= 0x01;
  WriteFile(Work("grande.dat.0002.tmc"), volume);
  const ProcessResult r = Client(resume_);
  EXPECT_EQ(r.exit_code, 2) << r.out;
  const std::string line = LastServerLine(4);  // logon, volumes 1 and 2, volume 2 again
  EXPECT_NE(line.find("result=20 "), std::string::npos) << line;
  EXPECT_EQ(LastLogText(), "Dados do volume divergem do resumo: recusados pelo servidor.");
  EXPECT_EQ(ExpectInterruptedInVolume2(), protocol);
}

}  // namespace
}  // namespace vxfer::testing
