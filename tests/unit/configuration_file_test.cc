// Loading the configuration: enciphered, plain (re-enciphering), cleared; size and line limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "config/configuration.h"
#include "support/file_size_limit.h"
#include "support/in_process_run.h"
#include "support/install_folder.h"

namespace vxfer {
namespace {

using testing::ConfigurationOfSize;

using testing::EncipherConfiguration;
using testing::InProcessRun;
using testing::FileSizeLimit;
using testing::ReadFile;
using testing::WriteFile;

// 23 bytes, above the limit under which a file counts as absent. It ends with a line break, so the
// tests can append sections or comment lines directly.
const std::string kMinimal = "[Main]\r\nVercfg=1.20.3\r\n";

// Gives the path of the enciphered file, not its contents. The plain twin differs only in the last
// letter: CFC is enciphered, CFG is plain.
std::string Enciphered(const InProcessRun& run) { return run.BinFile("VXFERWN.CFC"); }

// The lookup goes to a section after [Main], which shows that the deciphered text is kept for
// later queries and not just searched for the version.
TEST(LoadConfiguration, EncipheredFileIsDecipheredAndKept) {
  InProcessRun run;
  WriteFile(Enciphered(run), EncipherConfiguration(kMinimal + "[TabArq]\r\nA=3010,1,D,C\r\n"));
  ASSERT_EQ(1, LoadConfiguration(run.ctx(), kConfigEnciphered));
  EXPECT_EQ("1.20.3", run.ctx().config.version);
  EXPECT_EQ(4, LookupConfiguration(run.ctx().config, kTabArq, 1, 4, "3010", ""));
}

// Enciphering keeps the length, so the size of the text is also the size of the file on disk. The
// check on text.size() guards the helper: a text one byte off would test the wrong side of a
// limit.
TEST(LoadConfiguration, SizeLimits) {
  const struct {
    std::size_t size;
    int loaded;
  } cases[] = {
      {0, 0},       {10, 0},       // 10 bytes or less count as absent
      {14, 1},                     // the shortest text that holds Vercfg
      {1048576, 1}, {1048577, 0},  // larger than the work buffer
  };
  for (const auto& c : cases) {
    InProcessRun run;
    const std::string text = ConfigurationOfSize(c.size);
    ASSERT_EQ(c.size, text.size());
    WriteFile(Enciphered(run), EncipherConfiguration(text));
    EXPECT_EQ(c.loaded, LoadConfiguration(run.ctx(), kConfigEnciphered)) << c.size;
  }
}

TEST(LoadConfiguration, ElevenBytesAreRead) {
  InProcessRun run;
  WriteFile(Enciphered(run), EncipherConfiguration("[Main]\nV=12"));  // 11 bytes
  // Read and deciphered, but the key Vercfg is missing: the load fails after keeping the text.
  EXPECT_EQ(0, LoadConfiguration(run.ctx(), kConfigEnciphered));
  // Both loads in this test return 0, so the kept text is what tells them apart: a file that was
  // read leaves its text behind, one taken as absent leaves it empty.
  EXPECT_EQ("[Main]\nV=12", run.ctx().config.text);
  InProcessRun ten;
  WriteFile(Enciphered(ten), EncipherConfiguration("[Main]\nV=1"));  // 10 bytes: not even read
  EXPECT_EQ(0, LoadConfiguration(ten.ctx(), kConfigEnciphered));
  EXPECT_EQ("", ten.ctx().config.text);
}

// The line limit counts characters without the line break: ";" and 255 more make 256, which is
// refused. The run after the loop uses ";" and 254 more, 255 in all, to show that the refusal
// starts exactly there.
TEST(LoadConfiguration, RefusedContents) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no Vercfg", "[Main]\r\nPorta=7400\r\n"},
      {"empty Vercfg", "[Main]\r\nVercfg=\r\n"},
      {"Vercfg in another section", "[Publico]\r\nVercfg=1\r\n"},
      {"line of 256 characters", kMinimal + ";" + std::string(255, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    InProcessRun run;
    WriteFile(Enciphered(run), EncipherConfiguration(c.text));
    EXPECT_EQ(0, LoadConfiguration(run.ctx(), kConfigEnciphered)) << c.name;
  }
  InProcessRun longest;
  WriteFile(Enciphered(longest),
            EncipherConfiguration(kMinimal + ";" + std::string(254, 'x') + "\r\n"));
  EXPECT_EQ(1, LoadConfiguration(longest.ctx(), kConfigEnciphered));  // 255 characters fit
}

TEST(LoadConfiguration, WrongKeysDoNotLoad) {
  InProcessRun run;
  WriteFile(Enciphered(run), kMinimal + std::string(300, ';'));  // plain bytes, not enciphered
  EXPECT_EQ(0, LoadConfiguration(run.ctx(), kConfigEnciphered));
  // The file is properly enciphered this time, so the missing keys are the only reason left for
  // the load to fail.
  InProcessRun no_keys;
  no_keys.ctx().crypto.keys.reset();
  WriteFile(Enciphered(no_keys), EncipherConfiguration(kMinimal));
  EXPECT_EQ(0, LoadConfiguration(no_keys.ctx(), kConfigEnciphered));
}

// Loading in plain mode has a side effect: it writes the enciphered file next to the plain one.
// Enciphering adds no header or padding, hence the equal sizes, and gives the same bytes for the
// same text, hence the comparison with the helper's output. The second run has no plain file, so
// its text can only come from the twin.
TEST(LoadConfiguration, PlainModeRegeneratesTheEncipheredTwin) {
  InProcessRun run;
  const std::string plain = kMinimal + "[Publico]\r\nOperador=00000.PUBLICO\r\n";
  WriteFile(run.BinFile("VXFERWN.CFG"), plain);
  ASSERT_EQ(1, LoadConfiguration(run.ctx(), kConfigPlain));
  EXPECT_EQ(plain, ReadFile(run.BinFile("VXFERWN.CFG")));  // the plain file is not touched
  const std::string twin = ReadFile(Enciphered(run));
  EXPECT_EQ(plain.size(), twin.size());
  EXPECT_EQ(EncipherConfiguration(plain), twin);
  // What mode 2 wrote, mode 1 reads back unchanged.
  InProcessRun again;
  WriteFile(Enciphered(again), twin);
  ASSERT_EQ(1, LoadConfiguration(again.ctx(), kConfigEnciphered));
  EXPECT_EQ(plain, again.ctx().config.text);
}

// Clear mode overwrites the contents of the plain file and keeps the file itself. The seven
// characters left are under the 11 bytes a load needs, so the plain load that follows finds
// nothing to read.
TEST(LoadConfiguration, ClearModeLeavesTheBaseName) {
  InProcessRun run;
  WriteFile(run.BinFile("VXFERWN.CFG"), kMinimal);
  ASSERT_EQ(1, LoadConfiguration(run.ctx(), kConfigClear));
  EXPECT_EQ("VXFERCL", ReadFile(run.BinFile("VXFERWN.CFG")));
  // Seven bytes count as absent.
  EXPECT_EQ(0, LoadConfiguration(run.ctx(), kConfigPlain));
}

// The plain file has 17 bytes, enough to be read, and is refused for its missing Vercfg. Only the
// version is checked afterwards, because a failed load may already have replaced the kept text, as
// with the 11-byte file above.
TEST(LoadConfiguration, FailedLoadKeepsTheVersionOfTheLastGoodOne) {
  InProcessRun run;
  WriteFile(Enciphered(run), EncipherConfiguration(kMinimal));
  ASSERT_EQ(1, LoadConfiguration(run.ctx(), kConfigEnciphered));
  WriteFile(run.BinFile("VXFERWN.CFG"), "[Main]\r\nPorta=1\r\n");
  EXPECT_EQ(0, LoadConfiguration(run.ctx(), kConfigPlain));
  EXPECT_EQ("1.20.3", run.ctx().config.version);
}

// ---------------------------------------------------------------- written whole

// `lines` comment lines after the minimal configuration: a configuration of some size that loads.
std::string Padded(int lines) {
  // Each added line is 14 bytes: 150 lines give 2123 bytes, 1500 give 21023, and 80000 give
  // 1120023, which is over the 1048576 of the work buffer.
  std::string text = kMinimal;
  for (int i = 0; i < lines; ++i) text += "; comentario\r\n";
  return text;
}

TEST(LoadConfiguration, PlainModeOnAFullDiskLeavesThePreviousEncipheredFile) {
  InProcessRun run;
  const std::string previous = EncipherConfiguration(Padded(150));
  WriteFile(Enciphered(run), previous);
  // Written before the limit is set, since at 21023 bytes the plain file itself would not fit
  // under 8192.
  WriteFile(run.BinFile("VXFERWN.CFG"), Padded(1500));
  {
    // The limit stands in for the full disk: the new enciphered file needs 21023 bytes and its
    // writing fails partway. The inner block confines the limit to the load. Afterwards the old
    // file must be whole and no ".new" file may be left.
    FileSizeLimit limit(8192);
    EXPECT_EQ(0, LoadConfiguration(run.ctx(), kConfigPlain));
  }
  EXPECT_EQ(previous, ReadFile(Enciphered(run)));
  EXPECT_FALSE(std::filesystem::exists(Enciphered(run) + ".new"));
}

// A received configuration is installed from memory, only when the whole load check passes.
TEST(InstallConfiguration, OnlyAConfigurationThatLoadsIsWritten) {
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"no Vercfg", "[Main]\r\nPorta=7400\r\n" + std::string(20, ';')},
      {"a line of 256 characters", kMinimal + ";" + std::string(255, 'x') + "\r\n"},
      {"10 bytes", "[Main]\nV=1"},
      {"larger than the work buffer", Padded(80000)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    InProcessRun run;
    const std::string previous = EncipherConfiguration(kMinimal);
    WriteFile(Enciphered(run), previous);
    // Loaded first so that memory holds a good version, which the refused text must not replace.
    ASSERT_EQ(1, LoadConfiguration(run.ctx(), kConfigEnciphered));
    // Starts at -1 so that the 0 expected below proves the call set it: 0 with a failed result
    // means the text was refused, not that the system failed.
    int error = -1;
    std::string written;
    EXPECT_EQ(0, InstallConfiguration(run.ctx(), c.text, &error, &written));
    EXPECT_EQ(0, error);
    EXPECT_EQ(previous, ReadFile(Enciphered(run)));
    EXPECT_EQ("1.20.3", run.ctx().config.version);
    EXPECT_FALSE(std::filesystem::exists(run.BinFile("VXFERWN.CFG")));
  }
  // An accepted text replaces both the file and the configuration in memory, and `written` gives
  // the path of the file.
  InProcessRun run;
  const std::string next = "[Main]\r\nVercfg=2.0.1\r\n[Publico]\r\nOperador=1\r\n";
  int error = -1;
  std::string written;
  ASSERT_EQ(1, InstallConfiguration(run.ctx(), next, &error, &written));
  EXPECT_EQ(written, Enciphered(run));
  EXPECT_EQ(EncipherConfiguration(next), ReadFile(Enciphered(run)));
  EXPECT_EQ("2.0.1", run.ctx().config.version);
  EXPECT_EQ(next, run.ctx().config.text);
  // Nothing in clear.
  EXPECT_FALSE(std::filesystem::exists(run.BinFile("VXFERWN.CFG")));
}

// Here the text is acceptable and the writing fails, so `error` carries the system's number, EFBIG
// for the size limit, and `written` names the file although it was not replaced. The configuration
// in memory must stay the old one too, so that it still matches the file on disk.
TEST(InstallConfiguration, AFullDiskLeavesThePreviousOneAndNamesTheFile) {
  InProcessRun run;
  const std::string previous = EncipherConfiguration(Padded(150));
  WriteFile(Enciphered(run), previous);
  ASSERT_EQ(1, LoadConfiguration(run.ctx(), kConfigEnciphered));
  int error = 0;
  std::string written;
  {
    FileSizeLimit limit(8192);
    EXPECT_EQ(0, InstallConfiguration(run.ctx(), Padded(1500), &error, &written));
  }
  EXPECT_EQ(EFBIG, error);
  EXPECT_EQ(Enciphered(run), written);
  EXPECT_EQ(previous, ReadFile(Enciphered(run)));
  EXPECT_EQ(Padded(150), run.ctx().config.text);
}

}  // namespace
}  // namespace vxfer
