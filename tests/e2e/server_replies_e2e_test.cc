// What the server sends, taken only as far as it can be trusted: event codes that client and
// server both take for an event report; reply fields that must be numbers checked as digits, and
// other server text kept free of control bytes on the console, in the log and in files; the
// digests the server keeps for a file bounded; and the configuration download, installed only
// when the whole configuration loads, never left in clear, written whole (a full disk leaves the
// previous one) and through the link the program folder may hold.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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

// The request record offset of the protocol number in a reply, and a text that would clear the
// terminal, split a log line and land in the protocol number file.
constexpr int kReplyProtocolOffset = 26;
const std::string kHostileProtocol = "\x1b[2J\n31/";

bool HasControlByte(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') return true;
  }
  return false;
}

// Every file under `folder` (not following links) whose bytes contain `needle`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    if (ReadFile(entry.path().string()).find(needle) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ServerRepliesE2E : public ReceiveE2E {
 protected:
  void PlaceConfiguration(const std::string& plain) {
    const std::string file = state_.File("nova.cfg");
    WriteFile(file, plain);
    const ProcessResult r =
        RunProcess(ServerBinaryPath(), {"place-config", "--state", state_.path(), "--file", file});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::remove(file);
  }
  // Faults that write `text` into the reply's request record from `offset` on.
  static std::string ReplyBytes(int offset, const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
      lines += "reply:" + std::to_string(offset + static_cast<int>(i)) + ":" +
               std::to_string(static_cast<unsigned char>(text[i])) + "\n";
    }
    return lines;
  }
  // The configuration the test server answers with, its version changed.
  std::string ConfigurationVersion(const std::string& version) {
    std::string text = TestConfiguration(server_->port());
    text.replace(text.find("Vercfg=1.20.3"), 13, "Vercfg=" + version);
    return text;
  }
  // Every line of the client's log is one dated line.
  void ExpectLogLinesWhole() {
    for (const std::string& text : LogTexts()) {
      EXPECT_EQ(text.rfind("BAD LINE", 0), std::string::npos) << text;
      EXPECT_FALSE(HasControlByte(text)) << text;
    }
  }
};

// ---------------------------------------------------------------- event reports

TEST_F(ServerRepliesE2E, AnEventCodeWithALetterIsRecordedAndNothingIsReceived) {
  Logon();
  const std::string protocol = Deliver(RecordText(5000));
  const std::vector<std::string> before = Entries(install_.work_dir());
  for (const char* event : {"4B", "9z"}) {
    SCOPED_TRACE(event);
    const ProcessResult r =
        Client({"R", "-DR002", "-N" + protocol, std::string("-E") + event, "-S00042"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(LastLogText(), "Evento do protocolo " + protocol + " registrado pelo servidor.");
    // No payload file: nothing of the file travelled.
    EXPECT_EQ(Entries(install_.work_dir()), before);
  }
  const std::string events = ReadFile(state_.File("events/12345"));
  EXPECT_NE(events.find(";35;6789/JOAO;4B;" + protocol + ";00042;"), std::string::npos) << events;
  EXPECT_NE(events.find(";35;6789/JOAO;9z;" + protocol + ";00042;"), std::string::npos) << events;
  EXPECT_NE(OutboxMeta(protocol).find("state=awaiting"), std::string::npos);
}

// ---------------------------------------------------------------- reply fields

TEST_F(ServerRepliesE2E, ANumberFieldThatIsNotDigitsIsAProtocolErrorAndWritesNothing) {
  Logon();
  (void)Deliver(RecordText(100));
  const std::string num = Work("AXFERCL.NUM");
  WriteFile(num, "00000077\n");
  SetFaults(ReplyBytes(kReplyProtocolOffset, kHostileProtocol));
  // V: the protocol number of the file that awaits.
  ProcessResult r = Client({"V"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(ReadFile(num), "00000077\n");
  EXPECT_FALSE(HasControlByte(r.out)) << r.out;
  // E: the protocol number the send was stored under.
  WriteFile(Work("dados.txt"), RecordText(50));
  r = Client({"E", "dados.txt", "-D3050"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(ReadFile(num), "00000077\n");
  EXPECT_FALSE(HasControlByte(r.out)) << r.out;
  SetFaults("");
  ExpectLogLinesWhole();
  EXPECT_EQ(Client({"V"}).exit_code, 0);
  EXPECT_EQ(ReadFile(num).size(), 9u);
}

TEST_F(ServerRepliesE2E, ServerTextReachesFilesWithoutControlBytes) {
  Logon();
  // T -S -E: the server's text to store goes to the protocol number file.
  SetFaults(ReplyBytes(6, "Aviso\x1b[2J\nlinha"));
  const ProcessResult r = Client({"T", "-S", "-E"});
  SetFaults("");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string stored = ReadFile(Work("AXFERCL.NUM"));
  ASSERT_EQ(stored.size(), 81u) << stored;
  EXPECT_EQ(stored.substr(0, 15), "Aviso?[2J?linha");
  EXPECT_FALSE(HasControlByte(stored));
  ExpectLogLinesWhole();
}

// ---------------------------------------------------------------- the server's digests

TEST_F(ServerRepliesE2E, TheDigestsKeptForAFileStayBoundedWhateverVolumeSizesAreAsked) {
  Logon();
  const std::string protocol = Deliver(RandomBytes(3000));
  for (int i = 0; i < 40; ++i) {
    const std::string target = "parte" + std::to_string(i) + ".zip";
    const ProcessResult r = Client(
        {"R", target, "-S", "-DR002", "-N" + protocol, "-V" + std::to_string(1024 + 8 * i)});
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  std::size_t files = 0;
  std::size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(state_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("digest", 0) != 0) continue;
    ++files;
    entries += Lines(ReadFile(entry.path().string())).size();
  }
  EXPECT_LE(files, 1u);
  EXPECT_LE(entries, 32u);
}

// ---------------------------------------------------------------- configuration download

TEST_F(ServerRepliesE2E, AConfigurationRefusedByTheLoadCheckIsLeftNowhereInClear) {
  Logon();
  const std::string enciphered = ReadFile(install_.File("VXFERWN.CFC"));
  std::string refused = ConfigurationVersion("7.7.7");
  refused.insert(refused.find("Vercfg="), "Comentario=" + std::string(300, 'x') + "\r\n");
  PlaceConfiguration(refused);
  const ProcessResult r = Client({"D", "-C"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_EQ(LastLogText(), "Erro na carga da Configuração do Programa.");
  EXPECT_EQ(ReadFile(install_.File("VXFERWN.CFC")), enciphered);
  EXPECT_EQ(FilesHolding(install_.dir(), "Vercfg=7.7.7"), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(install_.work_dir(), "Vercfg=7.7.7"), std::vector<std::string>{});
  EXPECT_EQ(Client({"T", "-C"}).exit_code, 0);
}

TEST_F(ServerRepliesE2E, AFullDiskDuringTheInstallLeavesThePreviousConfiguration) {
  // The configuration on a small disk of its own, linked from the program folder.
  TempDir place;
  const std::string folder = place.File("disk");
  fs::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  }
  struct Unmount {
    std::string folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{folder};
  Logon();
  const std::string enciphered = ReadFile(install_.File("VXFERWN.CFC"));
  fs::copy_file(install_.File("VXFERWN.CFC"), folder + "/VXFERWN.CFC");
  fs::remove(install_.File("VXFERWN.CFC"));
  fs::create_symlink(folder + "/VXFERWN.CFC", install_.File("VXFERWN.CFC"));
  // A configuration far larger than the room left on that disk.
  std::string next = ConfigurationVersion("8.8.8");
  for (int i = 0; i < 4000; ++i) next += "; linha de comentario " + std::to_string(i % 7) + "\r\n";
  PlaceConfiguration(next);
  const auto space = fs::space(folder);
  WriteFile(folder + "/filler", std::string(space.available - 4096, 'f'));
  ProcessResult r = Client({"D", "-C"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_NE(LastLogText().find("Erro na carga da Configuração do Programa"), std::string::npos);
  EXPECT_EQ(ReadFile(folder + "/VXFERWN.CFC"), enciphered);
  EXPECT_FALSE(FileExists(folder + "/VXFERWN.CFC.new"));
  ASSERT_EQ(Client({"T", "-C"}).exit_code, 0);
  // With room again, the same download installs.
  fs::remove(folder + "/filler");
  r = Client({"D", "-C"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(folder + "/VXFERWN.CFC"), EncipherConfiguration(next));
}

TEST_F(ServerRepliesE2E, AConfigurationIsInstalledWhereTheProgramFoldersLinkPoints) {
  Logon();
  // The program folder links its configuration to a folder of its own, as the package does.
  TempDir active;
  fs::rename(install_.File("VXFERWN.CFC"), active.File("VXFERWN.CFC"));
  fs::create_symlink(active.File("VXFERWN.CFC"), install_.File("VXFERWN.CFC"));
  fs::create_symlink(active.File("VXFERWN.CFG"), install_.File("VXFERWN.CFG"));
  ::chmod(active.File("VXFERWN.CFC").c_str(), 0640);
  const std::vector<std::string> before = Entries(install_.dir());
  const std::string next = ConfigurationVersion("1.30.0");
  PlaceConfiguration(next);
  ProcessResult r = Client({"D", "-C"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(install_.File("VXFERWN.CFC")));
  EXPECT_TRUE(fs::is_symlink(install_.File("VXFERWN.CFG")));
  EXPECT_EQ(ReadFile(active.File("VXFERWN.CFC")), EncipherConfiguration(next));
  EXPECT_EQ(ReadFile(active.File("VXFERWN.CFG")), "VXFERCL");
  struct stat st {};
  ASSERT_EQ(::stat(active.File("VXFERWN.CFC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the permissions of the one it replaced
  // Nothing lands in the program folder, nor is left beside the active configuration.
  EXPECT_EQ(Entries(install_.dir()), before);
  EXPECT_EQ(Entries(active.path()), (std::vector<std::string>{"VXFERWN.CFC", "VXFERWN.CFG"}));
  EXPECT_EQ(Client({"T", "-C"}).exit_code, 0);

  // A place where the new file cannot be made (a folder stands in the way of its temporary):
  // refused, the previous one stays, and the message names the file with the system's error.
  const std::string installed = ReadFile(active.File("VXFERWN.CFC"));
  fs::create_directories(active.File("VXFERWN.CFC.new/obstaculo"));
  PlaceConfiguration(ConfigurationVersion("1.40.0"));
  r = Client({"D", "-C"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_EQ(LastLogText(), "Erro na carga da Configuração do Programa: erro 21 ao gravar " +
                               active.File("VXFERWN.CFC") + ".");
  EXPECT_EQ(ReadFile(active.File("VXFERWN.CFC")), installed);
}

}  // namespace
}  // namespace vxfer::testing
