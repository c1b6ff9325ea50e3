// Work files are created fresh: a symlink planted under a work file's name never redirects the
// write, a file another user made under it (and may hold open) is never reused, and what is
// created is readable by its owner only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "outgoing/send_file.h"
#include "platform/file_io.h"
#include "run/output.h"
#include "run/run_context.h"
#include "support/document_records.h"
#include "support/in_process_run.h"
#include "support/send_fixture.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::ReadFile;
using testing::WriteFile;

const std::string kVictimText = "institution settings: do not overwrite\n";

// What someone else left under a work file's name before the program creates it.
enum class Planted { kNothing, kSymlinkToVictim, kWorldWritableFile, kDanglingSymlink };

const struct PlantedCase {
  const char* name;
  Planted planted;
} kPlantedCases[] = {
    {"nothing", Planted::kNothing},
    {"symlink to a victim file", Planted::kSymlinkToVictim},
    {"world-writable file", Planted::kWorldWritableFile},
    {"dangling symlink", Planted::kDanglingSymlink},
};

// Plants `what` at path; the victim is a file beside it.
void Plant(Planted what, const std::string& path, const std::string& victim) {
  WriteFile(victim, kVictimText);
  switch (what) {
    case Planted::kNothing:
      break;
    case Planted::kSymlinkToVictim:
      ASSERT_EQ(0, ::symlink(victim.c_str(), path.c_str()));
      break;
    case Planted::kWorldWritableFile:
      WriteFile(path, "planted\n");
      ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
      break;
    case Planted::kDanglingSymlink:
      ASSERT_EQ(0, ::symlink((victim + ".new").c_str(), path.c_str()));
      break;
  }
}

// The work file is a regular file of its own, owner-only, and the victim is untouched.
void ExpectFreshWorkFile(const std::string& path, const std::string& victim) {
  struct stat st {};
  ASSERT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
  EXPECT_EQ(0600u, st.st_mode & 0777) << path;
  EXPECT_EQ(kVictimText, ReadFile(victim));
  EXPECT_FALSE(testing::FileExists(victim + ".new")) << "a dangling symlink was followed";
}

TEST(CreateFresh, NeverWritesThroughWhatStandsUnderTheName) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.File("pay.txt.TMP");
    const std::string victim = dir.File("victim.cfg");
    Plant(c.planted, path, victim);
    // Whoever planted a file may still hold it open: what the program writes must not reach it.
    const platform::UniqueFd planted_reader = platform::OpenForReading(path.c_str());
    {
      platform::UniqueFd fd = platform::CreateFresh(path.c_str());
      ASSERT_TRUE(fd.valid()) << std::strerror(errno);
      ASSERT_TRUE(platform::WriteFull(fd.get(), "records\n", 8));
    }
    ExpectFreshWorkFile(path, victim);
    EXPECT_EQ("records\n", ReadFile(path));
    if (planted_reader.valid()) {
      char seen[16] = {};
      const ssize_t n = ::pread(planted_reader.get(), seen, sizeof seen, 0);
      EXPECT_NE(std::string("records\n"), std::string(seen, n > 0 ? n : 0));
    }
  }
}

TEST(CreateFresh, FolderUnderTheNameIsAFailure) {
  testing::TempDir dir;
  const std::string path = dir.File("work");
  ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
  EXPECT_FALSE(platform::CreateFresh(path.c_str()).valid());
}

// A send's preparation of three volumes with something planted under every work file's name.
TEST(WorkFilesOfASend, PlantedNamesAreReplacedNotFollowed) {
  const std::vector<std::string> work_names = {
      "DOC.TXT.TMP", "DOC.TXT.0001.tmc", "DOC.TXT.0002.tmc", "DOC.TXT.0003.tmc", "DOC.TXT.tmz"};
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.name);
    testing::SendFixture f;
    f.SetConfiguration(testing::LayoutConfiguration());
    f.SetOption('D', "DOC1");
    f.ctx().transfer.criterion_name = "NIHIL";
    f.ctx().settings.volume_limit = 1000;
    f.AddFile("DOC.TXT", std::string(2500, 'r'));
    f.SetInput("DOC.TXT");
    for (const std::string& name : work_names) {
      Plant(c.planted, f.Path(name), f.Path("victim-of-" + name));
    }
    ASSERT_EQ(0, PrepareSendFile(f.ctx())) << f.Result();
    for (const std::string& name : work_names) {
      SCOPED_TRACE(name);
      if (name == "DOC.TXT.tmz") {
        // The compressed file is a passing work file: gone once the volumes are sealed.
        struct stat st {};
        EXPECT_NE(0, ::lstat(f.Path(name).c_str(), &st));
        EXPECT_EQ(kVictimText, ReadFile(f.Path("victim-of-" + name)));
        continue;
      }
      ExpectFreshWorkFile(f.Path(name), f.Path("victim-of-" + name));
    }
  }
}

TEST(WorkFilesOfARun, MessageFileReplacesWhatStandsUnderItsName) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.name);
    testing::InProcessRun run;
    const std::string path = run.ctx().output.message_file();
    const std::string victim = run.WorkFile("victim.cfg");
    Plant(c.planted, path, victim);
    run.ctx().output.SetResultToFile(true);
    run.ctx().output.WriteMessage(kMsgResult, "Arquivo enviado");
    struct stat st {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("Arquivo enviado\n", ReadFile(path));
    EXPECT_EQ(kVictimText, ReadFile(victim));
    EXPECT_FALSE(testing::FileExists(victim + ".new"));
  }
}

}  // namespace
}  // namespace vxfer
