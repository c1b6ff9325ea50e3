// Path rules of this system: '/' paths, no drive letters, the development folder from the start.
#include "platform/path_rules.h"

#include <gtest/gtest.h>

namespace vxfer::platform {
namespace {

// A relative path is put under the given folder, while one starting with '/' ignores it.
TEST(PathRules, TypedPathsAndFoldersOfMissingPaths) {
  EXPECT_EQ(ResolveTypedPath("data/f1.txt", "/work"), "/work/data/f1.txt");
  EXPECT_EQ(ResolveTypedPath("/out/f1.txt", "/work"), "/out/f1.txt");
  EXPECT_EQ(ResolveTypedPath("f1.txt", ""), "/f1.txt");  // the current folder is the root
  EXPECT_EQ(JoinPath("/opt/vxfer", "VXFERWN.CFG"), "/opt/vxfer/VXFERWN.CFG");

  std::string probe;
  // There is no folder to probe without a slash, or when the only slash is the root's.
  EXPECT_FALSE(FolderProbeOf("f1.txt", &probe));
  EXPECT_FALSE(FolderProbeOf("/f1.txt", &probe));
  // Fatal on failure, because the next check reads the probe this call fills in.
  ASSERT_TRUE(FolderProbeOf("/work/in/f1.txt", &probe));
  // The trailing "/." resolves only if the part before it is an existing folder.
  EXPECT_EQ(probe, "/work/in/.");
}

TEST(PathRules, OnlyTheSlashSeparatesFolders) {
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator('\\'));  // an ordinary character of a name here
  EXPECT_FALSE(IsPathSeparator(':'));
}

// A leading slash may start an option or a path, and a second one decides, even with nothing after
// it as in "/Q/". A token starting with '-' is no path, however many slashes follow.
TEST(PathRules, ATokenWithAFurtherSlashIsAPath) {
  struct Case {
    const char* token;
    bool path;
  } cases[] = {
      {"/Q", false}, {"/D3050", false},   {"/DATA/OUT/F.TXT", true},
      {"/Q/", true}, {"/OLOTE/12", true}, {"-P/TMP/X.NUM", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SlashTokenIsPath(c.token), c.path) << c.token;
}

// Case is ignored and the last folder need only begin with VXFE, so vxfe2 matches but VXF is too
// short.
TEST(PathRules, DevelopmentFolderFromTheFirstCharacter) {
  EXPECT_TRUE(InDevelopmentFolder("/DESENV/VXFE/VXFERWN.CFG"));
  EXPECT_TRUE(InDevelopmentFolder("/desenv/vxfe2/VXFERWN.CFG"));
  EXPECT_FALSE(InDevelopmentFolder("/opt/DESENV/VXFE/VXFERWN.CFG"));
  EXPECT_FALSE(InDevelopmentFolder("C:\\DESENV\\VXFE\\VXFERWN.CFG"));
  EXPECT_FALSE(InDevelopmentFolder("/DESENV/VXF"));
}

}  // namespace
}  // namespace vxfer::platform
