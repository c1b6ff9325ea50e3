// Zipping through the bridge, checked by Info-ZIP's unzip: names, sizes, data, methods, removal
// of added files, the file list rules and the mapping of library results.
#include "local/zip_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "local/zip_callbacks.h"
#include "support/in_process_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_oracle.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::OracleEntry;
using testing::OracleExtract;
using testing::OracleList;
using testing::OracleTest;
using testing::ReadFile;
using testing::WriteFile;

// Runs the zip bridge on real files in a temporary folder and has an independent reader judge the
// archives. A test writes its inputs through dir_, calls CMyZip::Run or ZipOrUnzip with the
// context of run_, then compares the return value, the last library result and the archive's
// contents. Bare file names work because the run is set up on that same folder. The callback state
// lives outside the CMyZip objects, so it is reset around each test; otherwise one test's
// leftovers could reach the next.
class ZipBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetZipCallbacks(); }
  void TearDown() override { ResetZipCallbacks(); }

  // Sorted, so that tests compare which names are stored and not the order in which they were
  // added.
  std::vector<std::string> Names(const std::string& archive) {
    std::vector<std::string> names;
    for (const OracleEntry& e : OracleList(archive)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before run_: members are initialised in declaration order and run_ takes
  // its folder from dir_. Destruction goes the other way, so the folder outlives the run.
  testing::TempDir dir_;
  testing::InProcessRun run_{testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR)};
};

TEST_F(ZipBridgeTest, ArchiveOfSeveralFilesIsReadByInfoZip) {
  const std::string text = testing::RecordText(300000, 1);
  const std::string binary = testing::RandomBytes(70000, 2);
  WriteFile(dir_.File("a.txt"), text);
  WriteFile(dir_.File("b.bin"), binary);
  WriteFile(dir_.File("empty.dat"), "");
  const std::string archive = dir_.File("out.zip");

  CMyZip zip(run_.ctx());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), nullptr, "a.txt;b.bin;empty.dat", 0));
  EXPECT_EQ(0, zip.GetLastResult());

  EXPECT_EQ(0, OracleTest(archive));
  const std::vector<OracleEntry> entries = OracleList(archive);
  ASSERT_EQ(3u, entries.size());
  for (const OracleEntry& e : entries) {
    const std::uint64_t expected = e.name == "a.txt"   ? text.size()
                                   : e.name == "b.bin" ? binary.size()
                                                       : 0;
    EXPECT_EQ(expected, e.length) << e.name;
  }
  EXPECT_EQ(text, OracleExtract(archive, "a.txt"));
  EXPECT_EQ(binary, OracleExtract(archive, "b.bin"));

  std::int64_t total = 0;
  // The empty file counts as one of the three but adds nothing to the total, which is the sum of
  // the sizes before compression.
  EXPECT_EQ(3, zip.GetCount(&total));
  EXPECT_EQ(static_cast<std::int64_t>(text.size() + binary.size()), total);
  // The added files stay without the remove flag.
  EXPECT_TRUE(FileExists(dir_.File("a.txt")));
}

TEST_F(ZipBridgeTest, CompressionFlagsChooseTheMethod) {
  struct Case {
    int flags;
    const char* method;  // as unzip -v shows it
  };
  const Case cases[] = {
      {kZipFlagStore, "Stored"},
      {kZipFlagBest, "Defl:X"},
      {0, "Defl:N"},
      {kZipFlagStore | kZipFlagBest, "Stored"},  // storing wins
  };
  WriteFile(dir_.File("data.txt"), testing::RecordText(100000, 3));
  // Numbers the archives so that each case starts without one; an existing archive would be
  // updated instead of created.
  int n = 0;
  for (const Case& c : cases) {
    const std::string archive = dir_.File("m" + std::to_string(n++) + ".zip");
    CMyZip zip(run_.ctx());
    ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), nullptr, "data.txt", c.flags));
    const std::vector<OracleEntry> entries = OracleList(archive);
    ASSERT_EQ(1u, entries.size()) << "flags " << c.flags;
    EXPECT_EQ(c.method, entries[0].method) << "flags " << c.flags;
    EXPECT_EQ(0, OracleTest(archive));
  }
}

TEST_F(ZipBridgeTest, RemoveFlagDeletesEachAddedFileOnceArchived) {
  WriteFile(dir_.File("one.txt"), "first file");
  WriteFile(dir_.File("two.txt"), "second file");
  WriteFile(dir_.File("other.txt"), "not named");
  const std::string archive = dir_.File("moved.zip");
  CMyZip zip(run_.ctx());
  ASSERT_EQ(kZipRunOk,
            zip.Run(kUseZip, archive.c_str(), nullptr, "one.txt;two.txt", kZipFlagRemove));
  EXPECT_FALSE(FileExists(dir_.File("one.txt")));
  EXPECT_FALSE(FileExists(dir_.File("two.txt")));
  EXPECT_TRUE(FileExists(dir_.File("other.txt")));
  EXPECT_EQ(0, OracleTest(archive));
  EXPECT_EQ("second file", OracleExtract(archive, "two.txt"));
}

TEST_F(ZipBridgeTest, RefusedFileListsNeverReachTheLibrary) {
  WriteFile(dir_.File("ok.txt"), "x");
  std::string twenty_one;
  std::string twenty;
  for (int i = 0; i < 21; ++i) {
    if (i > 0) twenty_one += ';';
    twenty_one += "ok.txt";
    // The separator goes in front of each name but the first, because a trailing ';' would itself
    // be refused as an empty name. At 21 * 6 + 20 = 146 characters the longer list is far below
    // the length limit, so its count alone gets it refused.
    if (i < 20) twenty += (i > 0 ? ";" : "") + std::string("ok.txt");
  }
  struct Case {
    const char* what;
    std::string files;
    bool refused;
  };
  // The last row has 7 + 2041 = 2048 characters in just two names, so neither the count nor a
  // short name explains its refusal.
  const Case cases[] = {
      {"21 names", twenty_one, true},
      {"20 names", twenty, false},
      {"a one-character name", "ok.txt;a", true},
      {"an empty name at the end", "ok.txt;", true},
      {"a one-character list", "x", true},
      {"a list of 2048 characters", "ok.txt;" + std::string(2041, 'b'), true},
  };
  for (const Case& c : cases) {
    const std::string archive = dir_.File("refused.zip");
    CMyZip zip(run_.ctx());
    const int result = zip.Run(kUseZip, archive.c_str(), nullptr, c.files.c_str(), 0);
    if (c.refused) {
      EXPECT_EQ(kZipRunFailed, result) << c.what;
      EXPECT_EQ(kZipArgumentsRefused, zip.GetLastResult()) << c.what;
      EXPECT_FALSE(FileExists(archive)) << c.what;
    } else {
      // The twenty names are one and the same file, and such repeats pass. Two different files
      // that share a stored name do not, as LibraryResultsAreMappedAndKept shows.
      EXPECT_EQ(kZipRunOk, result) << c.what;
    }
    // The accepted row leaves an archive behind, which would break the absence check of the
    // refused rows after it. For those rows there is nothing to remove and the failure is ignored.
    std::remove(archive.c_str());
  }
  CMyZip zip(run_.ctx());
  // A null archive name is turned down with the same pair of results as a bad list.
  EXPECT_EQ(kZipRunFailed, zip.Run(kUseZip, nullptr, nullptr, "ok.txt", 0));
  EXPECT_EQ(kZipArgumentsRefused, zip.GetLastResult());
}

// Only the first name decides the root; later names are looked up below it. In "in/a.txt;b.txt"
// the root becomes "in", so the second file is in/b.txt, while "top.txt;in/b.txt" keeps the
// current folder as root and finds the same file by its longer name.
TEST_F(ZipBridgeTest, FolderOfTheFirstNameIsTheRootOfEveryName) {
  WriteFile(dir_.File("top.txt"), "top");
  std::filesystem::create_directories(dir_.File("in/deeper"));
  WriteFile(dir_.File("in/a.txt"), "a");
  WriteFile(dir_.File("in/b.txt"), "b");
  WriteFile(dir_.File("in/deeper/c.txt"), "c");
  struct Case {
    std::string files;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"in/a.txt;b.txt", {"a.txt", "b.txt"}},                  // relative to the current folder
      {dir_.File("in/a.txt") + ";b.txt", {"a.txt", "b.txt"}},  // an absolute first name
      {"in/a.txt;deeper/c.txt", {"a.txt", "c.txt"}},           // stored without folders
      {"top.txt;in/b.txt", {"b.txt", "top.txt"}},              // no folder in the first name
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string archive = dir_.File("root" + std::to_string(n++) + ".zip");
    CMyZip zip(run_.ctx());
    ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), nullptr, c.files.c_str(), 0)) << c.files;
    EXPECT_EQ(c.names, Names(archive)) << c.files;
  }
  // An explicit folder is the root as given.
  const std::string archive = dir_.File("explicit.zip");
  CMyZip zip(run_.ctx());
  // There is no a.txt directly in the temporary folder, so this succeeds only if the name is
  // looked up in the folder given.
  ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), dir_.File("in").c_str(), "a.txt", 0));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, Names(archive));
}

TEST_F(ZipBridgeTest, NoFileListAddsEveryFileOfTheFolder) {
  std::filesystem::create_directories(dir_.File("src/sub"));
  WriteFile(dir_.File("src/one.txt"), "1");
  WriteFile(dir_.File("src/NOEXT"), "2");
  WriteFile(dir_.File("src/sub/inner.txt"), "not added: folders are not descended");
  const std::string archive = dir_.File("all.zip");
  CMyZip zip(run_.ctx());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), dir_.File("src").c_str(), nullptr, 0));
  // The expected order follows the byte order of the sort in Names, where capitals come before
  // small letters.
  EXPECT_EQ((std::vector<std::string>{"NOEXT", "one.txt"}), Names(archive));
  // The total is optional: null asks for the count alone.
  EXPECT_EQ(2, zip.GetCount(nullptr));
}

TEST_F(ZipBridgeTest, PatternsMatchFilesInTheRoot) {
  WriteFile(dir_.File("r1.txt"), "1");
  WriteFile(dir_.File("r2.txt"), "2");
  WriteFile(dir_.File("r3.dat"), "3");
  const std::string archive = dir_.File("pattern.zip");
  CMyZip zip(run_.ctx());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), nullptr, "r?.txt", 0));
  EXPECT_EQ((std::vector<std::string>{"r1.txt", "r2.txt"}), Names(archive));
}

TEST_F(ZipBridgeTest, LibraryResultsAreMappedAndKept) {
  std::filesystem::create_directories(dir_.File("x/y"));
  WriteFile(dir_.File("x/same.txt"), "one");
  WriteFile(dir_.File("x/y/same.txt"), "two");
  struct Case {
    const char* files;
    int run_result;
    int library_result;
  };
  // Finding nothing to add is an outcome, not a failure, whether a pattern or a plain name missed.
  // In the last row the root is "x", so the names mean x/same.txt and x/y/same.txt, and both would
  // be stored as "same.txt" since folders are dropped.
  const Case cases[] = {
      {"nothing*.here", kZipRunOutcome, IZ_ZIP_NOTHING_TO_DO},
      {"missing.txt", kZipRunOutcome, IZ_ZIP_NOTHING_TO_DO},
      // Two files that would be stored under one name: refused before anything is written.
      {"x/same.txt;y/same.txt", kZipRunFailed, IZ_ZIP_BAD_PARAMETERS},
  };
  for (const Case& c : cases) {
    const std::string archive = dir_.File("mapped.zip");
    CMyZip zip(run_.ctx());
    EXPECT_EQ(c.run_result, zip.Run(kUseZip, archive.c_str(), nullptr, c.files, 0)) << c.files;
    EXPECT_EQ(c.library_result, zip.GetLastResult()) << c.files;
    // Also lets the rows share one archive name: none of them leaves a file for the next.
    EXPECT_FALSE(FileExists(archive)) << c.files;
  }
}

TEST_F(ZipBridgeTest, UnreadableFileIsReportedAfterTheOthersAreArchived) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteFile(dir_.File("good.txt"), "good");
  WriteFile(dir_.File("locked.txt"), "locked");
  std::filesystem::permissions(dir_.File("locked.txt"), std::filesystem::perms::none);
  const std::string archive = dir_.File("partial.zip");
  CMyZip zip(run_.ctx());
  // The return value differs from kZipRunOk although an archive was written. A caller has to read
  // GetLastResult to learn that a file was left out.
  EXPECT_EQ(kZipRunOutcome, zip.Run(kUseZip, archive.c_str(), nullptr, "good.txt;locked.txt", 0));
  EXPECT_EQ(IZ_ZIP_OPEN_ERROR, zip.GetLastResult());
  EXPECT_EQ(std::vector<std::string>{"good.txt"}, Names(archive));
}

TEST_F(ZipBridgeTest, ExistingArchiveIsUpdatedNotTruncated) {
  WriteFile(dir_.File("first.txt"), "first");
  WriteFile(dir_.File("second.txt"), "second");
  const std::string archive = dir_.File("grow.zip");
  {
    CMyZip zip(run_.ctx());
    ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), nullptr, "first.txt", 0));
  }
  // Changed between the runs, so that the extraction below can tell a replaced entry from a kept
  // one. The name list shows that the old entry was not left beside the new.
  WriteFile(dir_.File("first.txt"), "first, changed");
  CMyZip zip(run_.ctx());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, archive.c_str(), nullptr, "first.txt;second.txt", 0));
  EXPECT_EQ((std::vector<std::string>{"first.txt", "second.txt"}), Names(archive));
  EXPECT_EQ("first, changed", OracleExtract(archive, "first.txt"));
}

// The meaning of the out value depends on the return value: a file count after kZipRunOk, the
// library's result code after a failure. Callers must check the return value before reading it.
TEST_F(ZipBridgeTest, ZipOrUnzipGivesTheCountOrTheLastResult) {
  WriteFile(dir_.File("v.txt"), testing::RecordText(5000, 9));
  const std::string archive = dir_.File("v.zip");
  int out = -1;
  ASSERT_EQ(kZipRunOk, ZipOrUnzip(run_.ctx(), kUseZip, archive.c_str(), nullptr,
                                  dir_.File("v.txt").c_str(), 0, &out));
  EXPECT_EQ(1, out);
  std::filesystem::create_directories(dir_.File("back"));
  ASSERT_EQ(kZipRunOk, ZipOrUnzip(run_.ctx(), kUseUnzip, archive.c_str(), dir_.File("back").c_str(),
                                  nullptr, 0, &out));
  // One file zipped plus one extracted: the count is not cleared between the two calls.
  EXPECT_EQ(2, out);  // the count adds up over the operations of a run
  EXPECT_EQ(ReadFile(dir_.File("v.txt")), ReadFile(dir_.File("back/v.txt")));

  EXPECT_EQ(kZipRunFailed, ZipOrUnzip(run_.ctx(), kUseUnzip, dir_.File("none.zip").c_str(), nullptr,
                                      nullptr, 0, &out));
  // The earlier count of 2 is overwritten by the library's code.
  EXPECT_EQ(IZ_UNZ_ARCHIVE_NOT_FOUND, out);
}

}  // namespace
}  // namespace vxfer
