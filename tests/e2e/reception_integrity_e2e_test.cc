// What a batch script may rely on after a reception, whatever went wrong: exit code 0 means the
// target holds exactly the file the server delivered; any other exit code means the target is as
// it was before the run. Resumes check what the first run left (its volume size, every volume
// file); two receptions into one folder keep to their own work files; what is received is on the
// disk before the server is told it arrived.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/call_trace.h"
#include "support/e2e_helpers.h"
#include "support/receive_e2e_fixture.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

class ReceptionIntegrityE2E : public ReceiveE2E {
 protected:
  // 12000 bytes received plain in volumes of 4096 bytes into "saida.dat", the run cut during
  // volume 2 (the server closes at its first BlockRequest): volume 1 is on the disk and the
  // resume base names volume 2.
  std::vector<std::string> CutDuringVolumeTwo() {
    data_ = RandomBytes(12000, 20);
    protocol_ = Deliver(data_);
    const std::vector<std::string> args{"R",  "saida.dat", "-DR002", "-N" + protocol_,
                                        "-S", "-B1024"};
    SetFaults(std::to_string(NextSession() + 1) + "/close:2\n");
    const ProcessResult r = Client(With(args, {"-V4096"}));
    SetFaults("");
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(fs::file_size(Work("saida.dat.0001.tmc")), 4096u);
    EXPECT_EQ(ReadFile(Work("saida.dat.tmi")).substr(0, 42),
              protocol_ + "3" + "0002" + "0003" + std::string(24, '0') + "\n");
    return args;
  }
  bool Delivered() { return OutboxMeta(protocol_).find("state=delivered\n") != std::string::npos; }

  std::string data_;
  std::string protocol_;
};

// Fault: a resume with another volume size joined volumes cut at other places (11096 of 12000
// bytes, exit 0, the server told the file was delivered). The resume base records the volume
// size: a resume that asks for another is refused before anything is received.
TEST_F(ReceptionIntegrityE2E, AResumeWithAnotherVolumeSizeIsRefusedAndTheRightOneCompletes) {
  Logon();
  const std::vector<std::string> args = CutDuringVolumeTwo();
  ProcessResult r = Client(With(args, {"-V5000", "-R"}));
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_EQ(LastLogText(),
            "Arquivo base para recuperação da recepção incompatível com opção acionada "
            "(volumes de 4096 bytes).");
  EXPECT_FALSE(FileExists(Work("saida.dat")));
  EXPECT_FALSE(Delivered());
  // Nothing of what the resume needs was lost by the refusal.
  r = Client(With(args, {"-V4096", "-R"}));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(SameBytes(ReadFile(Work("saida.dat")), data_));
  EXPECT_TRUE(Delivered());
  ExpectNoReceptionFiles(Work("saida.dat"));
}

// Fault: a volume file that a power loss emptied (the resume base, flushed, already named the
// next volume) was joined as it was: exit 0 and a 7904-byte file. Every volume file is checked
// against the size and the digest the server gave for it: a resume receives again from the
// first one that does not hold what was received.
TEST_F(ReceptionIntegrityE2E, AVolumeFileLostOrChangedAfterItWasReceivedIsReceivedAgain) {
  Logon();
  const struct {
    const char* name;
    void (*spoil)(const std::string& path);
  } cases[] = {
      {"emptied", [](const std::string& path) { fs::resize_file(path, 0); }},
      {"cut short", [](const std::string& path) { fs::resize_file(path, 1000); }},
      {"one byte changed",
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('\x5a' ^ static_cast<char>(ReadFile(path)[100]));
       }},
      {"removed", [](const std::string& path) { fs::remove(path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = CutDuringVolumeTwo();
    c.spoil(Work("saida.dat.0001.tmc"));
    const ProcessResult r = Client(With(args, {"-V4096", "-R"}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(SameBytes(ReadFile(Work("saida.dat")), data_));
    const std::string log = ReadFile(install_.File("VXFERCL.LOG"));
    EXPECT_NE(Cp1252ToUtf8(log).find("Volume 1 a receber de novo"), std::string::npos);
    ExpectNoReceptionFiles(Work("saida.dat"));
    fs::remove(Work("saida.dat"));
  }
}

// Fault: the work files of a folder reception were named after the program (AXFERCL.zip.*), so
// two receptions into one folder at once took each other's volumes: one ended 0 with the other's
// first volume in its file. Each reception's work files are named after the file it receives.
TEST_F(ReceptionIntegrityE2E, TwoFolderReceptionsAtOnceEachEndWithTheirOwnFile) {
  Logon();
  fs::create_directory(Work("entrada"));
  const std::string data_a = RandomBytes(3000, 31);
  const std::string data_b = RandomBytes(2500, 32);
  const std::string protocol_a = Deliver(data_a);
  const std::string protocol_b = Deliver(data_b);
  const std::string target_a = Work("entrada/A" + protocol_a.substr(1) + ".zip");
  const std::string target_b = Work("entrada/A" + protocol_b.substr(1) + ".zip");
  // A's second volume stalls after its first block; B runs whole meanwhile.
  SetFaults(std::to_string(NextSession() + 1) + "/delay:3:3000\n");
  {
    DetachedProcess a(install_.exe(),
                      {"R", "entrada", "-DR002", "-N" + protocol_a, "-S", "-V1024", "-B512"},
                      install_.work_dir());
    const auto second_volume_of_a = [&]() {
      for (const auto& entry : fs::directory_iterator(Work("entrada"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 9 && name.substr(name.size() - 9) == ".0002.tmc") return true;
      }
      return false;
    };
    ASSERT_TRUE(WaitUntil(second_volume_of_a));
    const ProcessResult b =
        Client({"R", "entrada", "-DR002", "-N" + protocol_b, "-S", "-V1024", "-B512"});
    EXPECT_EQ(b.exit_code, 0) << b.out;
    EXPECT_TRUE(SameBytes(ReadFile(target_b), data_b));
    ASSERT_TRUE(WaitUntil([&]() { return !a.Running(); }, 20000));
  }
  SetFaults("");
  // A's outcome: its own file, whole.
  EXPECT_TRUE(SameBytes(ReadFile(target_a), data_a));
  EXPECT_NE(OutboxMeta(protocol_a).find("state=delivered\n"), std::string::npos);
  ExpectNoReceptionFiles(target_a);
  ExpectNoReceptionFiles(target_b);
  EXPECT_FALSE(FileExists(Work("entrada/AXFERCL.zip.tmi")));
}

// Two receptions into the same target at once would work on the same work files (named after
// it): the second is refused at once (exit code 1, the target named), and the first ends with
// the file.
TEST_F(ReceptionIntegrityE2E, ASecondReceptionIntoTheSameTargetAtOnceIsRefused) {
  Logon();
  fs::create_directory(Work("entrada"));
  const std::string data = RandomBytes(3000, 33);
  const std::string protocol = Deliver(data);
  const std::string target = Work("entrada/A" + protocol.substr(1) + ".zip");
  const std::vector<std::string> args{"R",  "entrada", "-DR002", "-N" + protocol,
                                      "-S", "-V1024",  "-B512"};
  SetFaults(std::to_string(NextSession() + 1) + "/delay:3:3000\n");
  {
    DetachedProcess first(install_.exe(), args, install_.work_dir());
    ASSERT_TRUE(WaitUntil([&]() { return FileExists(target + ".0002.tmc"); }));
    const ProcessResult second = Client(args);
    EXPECT_EQ(second.exit_code, 1) << second.out;
    EXPECT_EQ(LastLogText(), "Arquivo " + target + " já está sendo acessado.");
    ASSERT_TRUE(WaitUntil([&]() { return !first.Running(); }, 20000));
  }
  SetFaults("");
  EXPECT_TRUE(SameBytes(ReadFile(target), data));
  ExpectNoReceptionFiles(target);
}

// Fault: when the answer to the last volume was lost, the run ended 2 with the new file already
// under the target's name in place of the older one. The received file takes the target's name
// only after the server's answer; a failed run leaves the older file as it was, and -R (plain
// volumes) or a new run (compressed) completes it.
TEST_F(ReceptionIntegrityE2E, WithoutTheServersLastAnswerTheOlderFileStays) {
  Logon();
  const struct {
    const char* name;
    std::vector<std::string> options;
    int last_session;  // of the run, counted from 0
    std::vector<std::string> again;
  } cases[] = {
      {"plain volumes", {"-S", "-V1024", "-B1024"}, 2, {"-R"}},
      {"compressed, one session", {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Work("fim.bin"), "versão anterior");
    const std::string data = RandomBytes(3000, 41);
    const std::string protocol = Deliver(data);
    const std::vector<std::string> args =
        With({"R", "fim.bin", "-DR002", "-N" + protocol}, c.options);
    // Closed after the EndRequest of the last volume, unanswered.
    SetFaults(std::to_string(NextSession() + c.last_session) + "/close:3\n");
    ProcessResult r = Client(args);
    SetFaults("");
    ASSERT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(ReadFile(Work("fim.bin")), "versão anterior");
    EXPECT_FALSE(FileExists(Work("fim.bin.tmr")));
    r = Client(With(args, c.again));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(SameBytes(ReadFile(Work("fim.bin")), data));
    ExpectNoReceptionFiles(Work("fim.bin"));
  }
}

// Fault: nothing received was flushed before it was acknowledged. Seen from the system calls:
// each volume file is flushed before the resume base that names the next volume takes its name;
// the joined file and its folder are flushed before the last EndRequest goes out, and the file
// takes the target's name only after the server's answer.
TEST_F(ReceptionIntegrityE2E, WhatIsReceivedIsOnTheDiskBeforeItIsAcknowledged) {
  Logon();
  const std::string data = RandomBytes(3000, 51);
  const std::string protocol = Deliver(data);
  CallTrace trace;
  std::string skip;
  if (!trace.RunClient(install_, "fdatasync,fsync,rename,sendto",
                       {"R", "flush.bin", "-DR002", "-N" + protocol, "-S", "-V1024", "-B1024"},
                       &skip)) {
    GTEST_SKIP() << skip;
  }
  const ProcessResult& r = trace.result();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(SameBytes(ReadFile(Work("flush.bin")), data));
  const std::size_t none = trace.none();
  std::size_t base_before = 0;
  for (int volume = 1; volume <= 2; ++volume) {
    SCOPED_TRACE(volume);
    const std::string name = "flush.bin.000" + std::to_string(volume) + ".tmc>";
    const std::size_t flushed = trace.Find({"fdatasync(", name});
    const std::size_t base = trace.Find({"rename(", "flush.bin.tmi.new"}, base_before);
    ASSERT_NE(flushed, none) << trace.text();
    ASSERT_NE(base, none) << trace.text();
    EXPECT_LT(flushed, base) << trace.text();
    base_before = base + 1;
  }
  const std::size_t joined = trace.Find({"fdatasync(", "flush.bin.tmr>"});
  const std::size_t folder = trace.Find({"fsync(", install_.work_dir() + ">"}, joined);
  const std::size_t last_send = trace.FindLast("sendto(");
  const std::size_t published = trace.Find({"rename(", "flush.bin.tmr", "flush.bin\""});
  ASSERT_NE(joined, none) << trace.text();
  ASSERT_NE(folder, none) << trace.text();
  ASSERT_NE(published, none) << trace.text();
  EXPECT_LT(folder, last_send) << trace.text();
  EXPECT_GT(published, last_send) << trace.text();
}

}  // namespace
}  // namespace vxfer::testing
