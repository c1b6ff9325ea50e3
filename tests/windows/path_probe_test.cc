// ProbePath with the paths of Windows: drive letters, backslashes, the root of a drive.
#include "util/path_probe.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace vxfer {
namespace {

TEST(ProbePathWindows, FilesFoldersAndMissingPaths) {
  testing_windows::ScratchFolder folder;
  folder.Write("empty.txt", "");
  folder.Write("five.txt", "12345");
  struct Case {
    std::string path;
    int mode;
    int result;
  } cases[] = {
      {folder.File("five.txt"), kProbeModeNonEmpty, kProbeExists},
      {folder.File("empty.txt"), kProbeModeNonEmpty, kProbeEmptyOrPresent},
      {folder.File("empty.txt"), kProbeModeAny, kProbeExists},
      {folder.File("empty.txt"), kProbeModeExists, kProbeEmptyOrPresent},
      {folder.path(), kProbeModeNonEmpty, kProbeEmptyOrPresent},  // a folder's size is 0
      {folder.File("none.txt"), kProbeModeAny, kProbeMissing},
      {folder.File("none\\none.txt"), kProbeModeAny, kProbeNoFolder},
      {"C:\\vxfer-no-such-file.txt", kProbeModeAny, kProbeMissing},  // in the root of a drive
      {"vxfer-no-such-file.txt", kProbeModeAny, kProbeMissing},      // no folder named
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProbePath(c.path, c.mode, nullptr, nullptr), c.result) << c.path << " " << c.mode;
  }
  int kind = 0;
  std::int64_t size = -1;
  EXPECT_EQ(ProbePath64(folder.File("five.txt"), kProbeModeAny, &kind, &size), kProbeExists);
  EXPECT_EQ(kind, kKindFile);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(ProbePath64(folder.path(), kProbeModeAny, &kind, &size), kProbeExists);
  EXPECT_EQ(kind, kKindFolder);
  EXPECT_EQ(ProbePath64(folder.File("none.txt"), kProbeModeAny, &kind, &size), kProbeMissing);
  EXPECT_EQ(kind, 2);  // ERROR_FILE_NOT_FOUND
}

}  // namespace
}  // namespace vxfer
