// Paths of the Windows program: backslashes, drive letters, network paths, the development
// folder after the drive.
#include "platform/path_rules.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

TEST(PathRulesWindows, TypedPathsWithDrivesAndShares) {
  struct Case {
    const char* typed;
    const char* resolved;
  } cases[] = {
      {"DATA\\F1.TXT", "C:\\WORK\\DATA\\F1.TXT"},
      {"\\OUT\\F1.TXT", "C:\\OUT\\F1.TXT"},
      {"D:F1.TXT", "D:F1.TXT"},
      {"D:\\IN\\F1.TXT", "D:\\IN\\F1.TXT"},
      {"\\\\SRV\\SHARE\\F1.TXT", "\\\\SRV\\SHARE\\F1.TXT"},
      {"F", "C:\\WORK\\F"},
  };
  // A plain name is joined to the current folder, and a single leading backslash keeps only that
  // folder's drive. A path with its own drive or a share stays as typed, even "D:F1.TXT", which
  // Windows reads against the current folder of D:.
  for (const Case& c : cases) EXPECT_EQ(ResolveTypedPath(c.typed, "C:\\WORK"), c.resolved);
  // At the root of a drive the current folder is "C:".
  EXPECT_EQ(ResolveTypedPath("F1.TXT", "C:"), "C:\\F1.TXT");
  EXPECT_EQ(JoinPath("C:\\VXFER", "VXFERWN.CFG"), "C:\\VXFER\\VXFERWN.CFG");
  EXPECT_EQ(PathSeparator(), '\\');
}

TEST(PathRulesWindows, BothSlashesSeparateFolders) {
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  // The character is printed as a number because a NUL or a space would not be readable in a
  // failure message.
  for (const char c : {':', '.', ' ', 'A', '\0'}) EXPECT_FALSE(IsPathSeparator(c)) << int{c};
}

TEST(PathRulesWindows, EveryTokenBeginningWithASlashIsAnOption) {
  // Elsewhere a further '/' makes a token a path; here each of these is an option.
  for (const char* token : {"/Q", "/OLOTE/12", "/PSAIDA/P.NUM", "/Q/X", "/D3050", "/A/B/C"}) {
    // False means option: the token goes to the option parser however many slashes its value
    // holds, so a path typed with a leading '/' cannot serve as a positional argument.
    EXPECT_FALSE(SlashTokenIsPath(token)) << token;
  }
}

TEST(PathRulesWindows, FolderOfAMissingPath) {
  struct Case {
    const char* path;
    bool has_folder;
    const char* probe;
  } cases[] = {
      {"F1.TXT", false, ""},
      {"\\F1.TXT", false, ""},
      {"C:\\F1.TXT", true, "C:\\."},
      {"C:\\WORK\\F1.TXT", true, "C:\\WORK\\."},
      {"C:\\A\\B\\F1.TXT", true, "C:\\A\\B\\."},
      {"\\\\SRV\\SHARE\\F1.TXT", true, "\\\\SRV\\SHARE\\."},
  };
  // The probe is the folder followed by "\.". For "C:\F1.TXT" that gives "C:\.", the root of the
  // drive, whereas a bare "C:" would mean the drive's current folder. A bare name or a file right
  // after a leading backslash has no folder to probe.
  for (const Case& c : cases) {
    std::string probe;
    EXPECT_EQ(FolderProbeOf(c.path, &probe), c.has_folder) << c.path;
    // The probe text is compared only when a folder was found; the empty strings in the table are
    // placeholders.
    if (c.has_folder) {
      EXPECT_EQ(probe, c.probe);
    }
  }
}

TEST(PathRulesWindows, DevelopmentFolderAfterTheDrive) {
  struct Case {
    const char* path;
    bool development;
  } cases[] = {
      {"C:\\DESENV\\VXFE\\VXFERWN.CFG", true}, {"d:\\desenv\\vxfe2\\VXFERWN.CFG", true},
      {"C:\\DESENV\\VXF\\VXFERWN.CFG", false}, {"C:\\PROD\\DESENV\\VXFE\\VXFERWN.CFG", false},
      {"\\DESENV\\VXFE\\VXFERWN.CFG", false},  // compared from the third character
      {"/DESENV/VXFE/VXFERWN.CFG", false},     {"C:", false},
  };
  // Skipping two characters of "C:\DESENV\VXFE\..." leaves "\DESENV\VXFE", which matches; in
  // "\DESENV\VXFE\..." the third character is already the 'E'. Letter case does not matter, and
  // "vxfe2" passes because the folder name may go on after VXFE, while "VXF" is too short.
  for (const Case& c : cases) EXPECT_EQ(InDevelopmentFolder(c.path), c.development) << c.path;
}

TEST(PathRulesWindows, WhatTheSystemTells) {
  const std::string exe = ExecutablePath();
  ASSERT_GT(exe.size(), 3u);
  EXPECT_EQ(exe[1], ':');
  // The name of the test executable is fixed here, so renaming the build target breaks this check.
  EXPECT_NE(exe.find("vxfer_windows_tests.exe"), std::string::npos) << exe;
  std::string current;
  ASSERT_TRUE(CurrentFolder(&current));
  ASSERT_GE(current.size(), 2u);
  EXPECT_EQ(current[1], ':');
  // Without a trailing backslash the root of a drive is "C:", the form that ResolveTypedPath is
  // given above for a root.
  EXPECT_NE(current.back(), '\\');

  testing_windows::ScratchFolder folder;
  folder.Write("five.txt", "12345");
  PathStatus status;
  bool missing = true;
  EXPECT_EQ(StatPath(folder.File("five.txt"), &status, &missing), 0);
  EXPECT_FALSE(status.folder);
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(StatPath(folder.path(), &status, &missing), 0);
  EXPECT_TRUE(status.folder);
  EXPECT_EQ(status.size, 0);
  EXPECT_NE(StatPath(folder.File("none.txt"), &status, &missing), 0);
  EXPECT_TRUE(missing);
  // A missing file and a missing folder on the way are different system errors (2 and 3), yet both
  // must count as missing.
  EXPECT_NE(StatPath(folder.File("none\\x.txt"), &status, &missing), 0);
  EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace vxfer::platform
