// A full disk during a send: under the client's preparation (its work folder on a small tmpfs)
// and under the server's reception (its state folder on one); and during a reception, under the
// client's target folder. Each ends with a clear failure and its code, nothing of the input, of
// what the server had accepted or of an older received file is lost, and the transfer goes
// through once space is freed. Mounting needs root (CI runs as root); elsewhere the tests skip.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/receive_e2e_fixture.h"
#include "support/reference_server.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// A tmpfs of the given size mounted on a fresh folder while the object lives.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder_);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Fills the disk with a file of its own until `leave` bytes are free (about).
  void FillLeaving(std::size_t leave) {
    const auto space = fs::space(folder_);
    const std::size_t fill = space.available > leave ? space.available - leave : 0;
    WriteFile(folder_ + "/filler", std::string(fill, 'f'));
  }
  void Free() { fs::remove(folder_ + "/filler"); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class DiskFullE2E : public ReceiveE2E {
 protected:
  ProcessResult ClientIn(const std::string& folder, const std::vector<std::string>& args) {
    ProcessOptions options;
    options.working_dir = folder;
    options.timeout_ms = 60000;
    return install_.Run(args, options);
  }
};

TEST_F(DiskFullE2E, PreparationOnAFullDiskFailsCleanlyAndGoesThroughOnceSpaceIsFreed) {
  SmallDisk disk(state_.File("client-disk"), "2m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  Logon();
  const std::string data = RandomBytes(700 * 1024);
  WriteFile(disk.folder() + "/grande.dat", data);
  disk.FillLeaving(300 * 1024);  // the first volumes fit, the rest does not
  const std::vector<std::string> send = {"E", "grande.dat", "-D3050", "-S", "-V131072"};
  const ProcessResult full = ClientIn(disk.folder(), send);
  EXPECT_EQ(full.exit_code, 2) << full.out;
  EXPECT_NE(LastLogText().find("grande.dat"), std::string::npos) << LastLogText();
  EXPECT_TRUE(SameBytes(ReadFile(disk.folder() + "/grande.dat"), data));
  EXPECT_FALSE(FileExists(disk.folder() + "/AXFERCL.NUM"));
  disk.Free();
  const ProcessResult again = ClientIn(disk.folder(), send);
  ASSERT_EQ(again.exit_code, 0) << again.out;
  const std::string protocol = ReadFile(disk.folder() + "/AXFERCL.NUM").substr(0, 8);
  EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data));
  for (const auto& entry : fs::directory_iterator(disk.folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find(".tmc") == std::string::npos && name.find(".tmi") == std::string::npos)
        << name;
  }
}

TEST_F(DiskFullE2E, ReceptionOnAFullDiskIsRefusedWith19AndResumedOnceSpaceIsFreed) {
  SmallDisk disk(state_.File("server-disk"), "3m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  // The server in place of the fixture's, its state folder on the small disk.
  const std::string state = disk.folder() + "/state";
  ASSERT_EQ(RunProcess(ServerBinaryPath(), {"operator", "--state", state, "--id", kSendOperator,
                                            "--password", kSendPassword})
                .exit_code,
            0);
  ASSERT_EQ(server_->SignalAndWait(SIGTERM, 10000), 0);
  server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
      "--state", state, "--key", DemoServerKeyPath(), "--client-timeout-ms", "20000"});
  ASSERT_GT(server_->port(), 0);
  install_.WriteConfiguration(TestConfiguration(server_->port()));
  Logon();
  const std::string data = RandomBytes(1024 * 1024);
  WriteFile(Work("grande.dat"), data);
  disk.FillLeaving(400 * 1024);  // room for the first volume of 256 KiB, not for the second
  const std::vector<std::string> send = {"E", "grande.dat", "-D3050", "-S", "-V262144"};
  const ProcessResult full = Client(send);
  EXPECT_EQ(full.exit_code, 2) << full.out;
  const std::string base = ReadFile(Work("grande.dat.tmi"));
  ASSERT_GE(base.size(), 8u) << full.out;
  const std::string protocol = base.substr(0, 8);
  const std::string folder = state + "/received/" + protocol;
  // The server's answer, code 19 (its own log is on the full disk too).
  EXPECT_EQ(LastLogText(), "Servidor 127.0.0.1 não conseguiu armazenar os dados (rotina 01).")
      << full.out;
  // What the server had accepted is still there, and nothing looks complete.
  EXPECT_FALSE(FileExists(folder + "/complete"));
  EXPECT_TRUE(SameBytes(ReadFile(folder + "/data.part").substr(0, 262144), data.substr(0, 262144)));
  disk.Free();
  const ProcessResult resumed = Client({"E", "grande.dat", "-D3050", "-S", "-R"});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.out;
  EXPECT_TRUE(FileExists(folder + "/complete"));
  EXPECT_TRUE(SameBytes(ReadFile(folder + "/data"), data));
  ExpectNoWorkFiles("grande.dat");
}

TEST_F(DiskFullE2E, AReceptionOnAFullDiskLeavesNoFileAndGoesThroughOnceSpaceIsFreed) {
  SmallDisk disk(state_.File("target-disk"), "4m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  Logon();
  const std::string data = RandomBytes(1024 * 1024);
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::size_t leave;  // free bytes left on the disk
    bool older;         // an older file under the target's name
    const char* message;
    std::vector<std::string> again;  // what the run after freeing space adds
  } cases[] = {
      // Volumes 1 and 2 fit, volume 3 does not: a block that cannot be written.
      {"the volumes",
       {"-S", "-V262144"},
       600 * 1024,
       false,
       "Erro 28 na leitura ou gravação de bloco (rotina 35).",
       {"-R"}},
      // Every volume fits, the joined file beside them does not.
      {"the joining of the volumes",
       {"-S", "-V262144"},
       1536 * 1024,
       true,
       "Erro 0 na junção dos volumes recebidos (rotina 35).",
       {"-R"}},
      // The compressed volume fits, the file it restores to does not.
      {"the restoring of a compressed file",
       {},
       1536 * 1024,
       true,
       "Erro 28 na restauração do arquivo recebido (rotina 35).",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string protocol = Deliver(data);
    const std::string target = disk.folder() + "/recebido.dat";
    if (c.older) WriteFile(target, "versão anterior");
    disk.FillLeaving(c.leave);
    std::vector<std::string> args = {"R", "recebido.dat", "-DR002", "-N" + protocol};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult full = ClientIn(disk.folder(), args);
    EXPECT_EQ(full.exit_code, 2) << full.out;
    EXPECT_EQ(LastLogText(), c.message) << full.out;
    if (c.older) {
      EXPECT_EQ(ReadFile(target), "versão anterior");
    } else {
      EXPECT_FALSE(FileExists(target));
    }
    EXPECT_FALSE(FileExists(target + ".tmr"));

    disk.Free();
    args.insert(args.end(), c.again.begin(), c.again.end());
    const ProcessResult again = ClientIn(disk.folder(), args);
    ASSERT_EQ(again.exit_code, 0) << again.out;
    EXPECT_TRUE(SameBytes(ReadFile(target), data));
    ExpectNoReceptionFiles(target);
    fs::remove(target);
  }
}

}  // namespace
}  // namespace vxfer::testing
