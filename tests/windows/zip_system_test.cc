// The zip libraries' Windows forms: names matched without regard to case and with '\' as an
// ordinary character, wildcards expanded by the system's search, and a file's identity.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "izip_system.h"
#include "scratch_folder.h"

namespace izip {
namespace {

using vxfer::testing_windows::ScratchFolder;

// Each row traces one rule. In "d?dos.*" the '?' takes exactly one character: against "ddos.zip"
// it takes the second d, and the pattern's next d then meets an o. In "[]x]y" the first ']'
// belongs to the set, so the set matches "]" and y follows.
TEST(ZipSystemWindows, WildcardsMatchAsOnWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.TXT", "dados.txt", true},  // case ignored
      {"dados.txt", "DADOS.TXT", true},
      {"*.txt", "dados.txt.bak", false},
      {"d?dos.*", "dados.zip", true},
      {"d?dos.*", "ddos.zip", false},
      {"*", "pasta/dados.txt", true},  // '*' crosses folders
      {"*/*.txt", "pasta/dados.txt", true},
      {"[a-c]*.txt", "Bloco.txt", true},
      {"[!a-c]*.txt", "bloco.txt", false},
      {"[]x]y", "]y", true},
      {"[abc", "[abc", true},  // an unclosed '[' is itself
      {"a\\b", "a\\b", true},  // '\' escapes nothing
      {"a\\b", "ab", false},
      {"*a*b*c", "xxaxxbxxc", true},
      {"*a*b*c", "xxaxxcxxb", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(ZipSystemWindows, PathRules) {
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator(':'));
  // "c:a.txt" counts as absolute because a ':' in second place is enough, with or without a
  // separator after it.
  for (const char* absolute : {"C:\\dados\\a.txt", "c:a.txt", "\\dados", "/dados"}) {
    EXPECT_TRUE(IsAbsolutePath(absolute)) << absolute;
  }
  for (const char* relative : {"dados\\a.txt", "a.txt", ""}) {
    EXPECT_FALSE(IsAbsolutePath(relative)) << relative;
  }
}

TEST(ZipSystemWindows, WildcardsExpandToTheFilesOfTheFolderSorted) {
  ScratchFolder folder;
  folder.Write("b.txt", "b");
  folder.Write("A.TXT", "a");
  folder.Write("c.dat", "c");
  CreateDirectoryA(folder.File("sub").c_str(), nullptr);
  // The prefix must end in a separator, because it is joined directly to the pattern: without one,
  // "*.txt" would be searched for beside the folder, as names beginning with the folder's own.
  const std::string prefix = folder.path() + "\\";
  // The order is by byte value, so 'A' (0x41) comes before 'b' (0x62).
  EXPECT_EQ(ExpandWildcard(prefix, "*.txt"),
            (std::vector<std::string>{prefix + "A.TXT", prefix + "b.txt"}));
  EXPECT_EQ(ExpandWildcard(prefix, "*").size(), 4u);  // the folder too; never "." or ".."
  // No match gives an empty list, not the pattern itself.
  EXPECT_TRUE(ExpandWildcard(prefix, "*.zip").empty());
}

TEST(ZipSystemWindows, TwoNamesOfOneFileShareItsIdentity) {
  ScratchFolder folder;
  const std::string a = folder.Write("a.txt", "a");
  const std::string b = folder.Write("b.txt", "b");
  FileIdentity first, again, other;
  // These are ASSERTs because a FileIdentity starts as zeros, and two that were never filled in
  // would compare equal below.
  ASSERT_TRUE(IdentifyFile(a.c_str(), &first));
  // The extra "." component and the other case make the two paths differ as text, so a comparison
  // of strings could not pass this test.
  ASSERT_TRUE(IdentifyFile((folder.path() + "\\.\\A.TXT").c_str(), &again));
  ASSERT_TRUE(IdentifyFile(b.c_str(), &other));
  EXPECT_EQ(first, again);
  EXPECT_FALSE(first == other);
  EXPECT_FALSE(IdentifyFile(folder.File("missing.txt").c_str(), &other));
}

}  // namespace
}  // namespace izip
