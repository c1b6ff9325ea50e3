// A whole file put in the place of another: never half-written (a full disk, here a limit on the
// size of a file, leaves the previous one as it was), through the link that stands at its name,
// keeping the permissions of the file it replaces, and leaving no temporary behind.
#include "platform/durable_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace vxfer::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ReplaceDurably, ANewFileTakesTheModeLessTheUmask) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(ReplaceDurably(dir.File("f"), "novo", 0666));
  ::umask(mask);
  EXPECT_EQ(ReadFile(dir.File("f")), "novo");
  EXPECT_EQ(ModeOf(dir.File("f")), 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceDurably, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  WriteFile(dir.File("f"), "antigo");
  ::chmod(dir.File("f").c_str(), 0640);
  ASSERT_TRUE(ReplaceDurably(dir.File("f"), "novo", 0644));
  EXPECT_EQ(ReadFile(dir.File("f")), "novo");
  EXPECT_EQ(ModeOf(dir.File("f")), 0640u);
}

TEST(ReplaceDurably, ALinkStaysAndWhereItPointsIsReplaced) {
  TempDir program;
  TempDir elsewhere;
  WriteFile(elsewhere.File("f"), "antigo");
  fs::create_symlink(elsewhere.File("f"), program.File("f"));
  ASSERT_TRUE(ReplaceDurably(program.File("f"), "novo", 0644));
  EXPECT_TRUE(fs::is_symlink(program.File("f")));
  EXPECT_EQ(ReadFile(elsewhere.File("f")), "novo");
  EXPECT_EQ(ReplacementTarget(program.File("f")), elsewhere.File("f"));
  // A link to nothing yet: the file is made where it points.
  fs::create_symlink(elsewhere.File("g"), program.File("g"));
  ASSERT_TRUE(ReplaceDurably(program.File("g"), "primeiro", 0644));
  EXPECT_EQ(ReadFile(elsewhere.File("g")), "primeiro");
  // Nothing besides the files themselves, on either side.
  EXPECT_EQ(std::distance(fs::directory_iterator(program.path()), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 2);
}

TEST(ReplaceDurably, AWriteThatCannotCompleteLeavesThePreviousFileWhole) {
  TempDir dir;
  const std::string previous(3000, 'p');
  WriteFile(dir.File("f"), previous);
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(ReplaceDurably(dir.File("f"), std::string(10000, 'n'), 0644));
    EXPECT_EQ(errno, EFBIG);
  }
  EXPECT_EQ(ReadFile(dir.File("f")), previous);
  EXPECT_FALSE(fs::exists(DurableTemporary(dir.File("f"))));
  // A folder that is not there: refused with its reason, nothing made.
  EXPECT_FALSE(ReplaceDurably(dir.File("nenhuma/f"), "x", 0644));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace vxfer::platform
