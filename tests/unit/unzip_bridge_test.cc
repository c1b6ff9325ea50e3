// Unzipping and listing through the bridge: archives made by Info-ZIP's zip extracted byte for
// byte and listed, the per-entry lines, and the safety of extraction (hostile names, links,
// damaged data).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "local/zip_bridge.h"
#include "local/zip_callbacks.h"
#include "support/in_process_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_oracle.h"

namespace vxfer {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// Writes an archive with the given entries (name as stored, data) through libzip, which stores
// any name, so that hostile archives can be made.
void MakeRawArchive(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& entries,
                    bool store = true) {
  int error = 0;
  // ZIP_TRUNCATE drops what an earlier call left at the same path, so a test can rebuild its
  // archive in a loop and find only the entries of the last call in it.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, archive);
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the buffer with the caller: libzip keeps only the pointer and reads the
    // bytes in zip_close. The loop binds references into the caller's vector, so they are still
    // there by then; a copy made inside the loop would be gone.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_NE(nullptr, source);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << name;
    // Stored entries appear unchanged in the archive file, which lets the damage test find an
    // entry's data by a plain search and alter one byte of it.
    if (store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(0, zip_close(archive));
}

// Lists files and folders at every depth, relative to the folder. Directory order is unspecified,
// so the names are sorted to compare with a fixed list; leftover temporary files would show up
// here too.
std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own temporary folder with three source files and an empty target folder. The
// callback state is reached through a free function and outlives a CMyZip, so it is reset before
// and after each test to keep one test's output mode out of the next.
class UnzipBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetZipCallbacks();
    fs::create_directories(dir_.File("src/sub"));
    fs::create_directories(dir_.File("target"));
    text_ = testing::RecordText(200000, 4);
    binary_ = testing::RandomBytes(100000, 5);
    WriteFile(dir_.File("src/a.txt"), text_);
    WriteFile(dir_.File("src/b.bin"), binary_);
    // Ten letters and blanks plus CR LF make 12 bytes, the 12 added to the expected totals in the
    // tests below.
    WriteFile(dir_.File("src/sub/c.txt"), "inner file\r\n");
  }
  void TearDown() override { ResetZipCallbacks(); }

  // An archive made by Info-ZIP's zip from the sample files: with "-r" it holds the folder
  // entry "sub/" and "sub/c.txt"; with "-j" the three files without folders.
  std::string InfoZipArchive(const std::string& options) {
    // The options become part of the file name, so archives made with different options in one
    // test do not overwrite each other.
    const std::string archive = dir_.File("infozip" + options + ".zip");
    const bool junk = options.find("-j") != std::string::npos;
    // EXPECT is used because ASSERT needs a function that returns void. With "-j" the inner file
    // is named directly; otherwise the folder is named, and "-r" is what brings in its contents.
    EXPECT_EQ(0, testing::OracleZip(dir_.File("src"), options, archive,
                                    {"a.txt", "b.bin", junk ? "sub/c.txt" : "sub"}));
    return archive;
  }

  // This must stay ahead of run_: members are built in declaration order, and run_ takes its path
  // from dir_.
  testing::TempDir dir_;
  testing::InProcessRun run_{testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR)};
  std::string text_;
  std::string binary_;
};

TEST_F(UnzipBridgeTest, InfoZipArchivesAreExtractedByteForByte) {
  for (const std::string options : {"-r -0", "-r -6", "-r -9"}) {
    ResetZipCallbacks();
    const std::string archive = InfoZipArchive(options);
    // back() is a char, which to_string takes as a number: "-r -0" gives "out48" and "-r -6" gives
    // "out54". The names are odd but distinct, so each round extracts into a fresh folder.
    const std::string target = dir_.File("out" + std::to_string(options.back()));
    fs::create_directories(target);
    CMyZip zip(run_.ctx());
    ASSERT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), target.c_str(), "*.*", 0)) << options;
    EXPECT_EQ(text_, ReadFile(target + "/a.txt")) << options;
    EXPECT_EQ(binary_, ReadFile(target + "/b.bin")) << options;
    EXPECT_EQ("inner file\r\n", ReadFile(target + "/sub/c.txt")) << options;
    std::int64_t total = 0;
    EXPECT_EQ(3, zip.GetCount(&total)) << options;  // folder entries are not counted
    // The total counts bytes after extraction, not packed bytes, so one expected value holds for
    // all three compression levels.
    EXPECT_EQ(static_cast<std::int64_t>(text_.size() + binary_.size() + 12), total) << options;
  }
}

TEST_F(UnzipBridgeTest, WithoutFolderExtractsIntoTheCurrentFolder) {
  const std::string archive = InfoZipArchive("-6");
  testing::TempDir elsewhere;
  // This run is set up on another folder than the one holding the archive, so finding a.txt there
  // shows that a null target means the run's own folder and not the archive's.
  testing::InProcessRun run(testing::LocalRoutineSetup(elsewhere.path(), VXFER_BIN_DIR));
  CMyZip zip(run.ctx());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), nullptr, nullptr, 0));
  EXPECT_EQ(text_, ReadFile(elsewhere.File("a.txt")));
}

TEST_F(UnzipBridgeTest, ListingWritesOneNamePerLineToTheListingFile) {
  const std::string archive = InfoZipArchive("-j -6");  // three entries, no folders
  const std::string listing = dir_.File("listing.txt");
  CMyZip zip(run_.ctx());
  // The mode has two parts: kZipLineName chooses what is written for an entry, and
  // kZipToListingFile sends it to the named file. It has to be set before Run, which produces the
  // lines.
  zip.SetListing(kZipLineName | kZipToListingFile, listing.c_str());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), nullptr, "*.*", kZipFlagList));
  EXPECT_EQ("a.txt\nb.bin\nc.txt\n", ReadFile(listing));
  std::int64_t total = 0;
  EXPECT_EQ(3, zip.GetCount(&total));
  EXPECT_EQ(static_cast<std::int64_t>(text_.size() + binary_.size() + 12), total);
  EXPECT_EQ("", run_.Console());
  EXPECT_FALSE(FileExists(dir_.File("a.txt")));  // listed, not extracted
}

TEST_F(UnzipBridgeTest, OutputModeDecidesWhereEntryLinesGo) {
  const std::string archive = InfoZipArchive("-j -6");
  struct Case {
    int mode;
    std::string console;
  };
  const Case cases[] = {
      {kZipLineName, "a.txt\nb.bin\nc.txt\n"},
      {kZipLineNone, ""},
      // The listing file cannot be opened: the line goes to the console with a note, and the
      // later lines go to the console too.
      {kZipLineName | kZipToListingFile, "FALHOU ARQ: a.txt\nb.bin\nc.txt\n"},
  };
  for (const Case& c : cases) {
    // The last case changes the shared output mode while it runs, so each case starts from a reset
    // state.
    ResetZipCallbacks();
    testing::InProcessRun run(testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR));
    CMyZip zip(run.ctx());
    // The path lies in a folder that does not exist. It matters only in the mode with
    // kZipToListingFile; the first two cases get the same path and print no note about it.
    zip.SetListing(c.mode, dir_.File("no/such/folder/list.txt").c_str());
    ASSERT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), nullptr, "*.*", kZipFlagList));
    EXPECT_EQ(c.console, run.Console()) << "mode " << c.mode;
    EXPECT_EQ(3, zip.GetCount(nullptr)) << "mode " << c.mode;
  }
  // After the failed open the file bit is gone from the shared mode and only kZipLineName remains.
  // That is why the note appears once, before a.txt, and not before b.bin and c.txt.
  EXPECT_EQ(kZipLineName, ZipCallbacks().output_mode);
}

TEST_F(UnzipBridgeTest, LibraryMessagesAreShownOnlyWithTheEchoBit) {
  for (const int mode : {0, kZipEchoMessages}) {
    testing::InProcessRun run(testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR));
    CMyZip zip(run.ctx());
    zip.SetListing(mode, nullptr);
    EXPECT_EQ(kZipRunFailed,
              zip.Run(kUseUnzip, dir_.File("missing.zip").c_str(), nullptr, nullptr, 0));
    if (mode == 0) {
      EXPECT_EQ("", run.Console());
    } else {
      // Only the archive's name is looked for, so the test does not depend on the wording of the
      // library's message.
      EXPECT_NE(std::string::npos, run.Console().find("missing.zip"));
    }
  }
}

TEST_F(UnzipBridgeTest, ExistingFilesAreReplacedWithoutAQuestion) {
  const std::string archive = InfoZipArchive("-j -6");
  WriteFile(dir_.File("target/a.txt"), "old content");
  CMyZip zip(run_.ctx());
  ASSERT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), dir_.File("target").c_str(), "*.*", 0));
  EXPECT_EQ(text_, ReadFile(dir_.File("target/a.txt")));
  // Zero keyboard reads show that no question was asked, and the folder list shows that the old
  // a.txt was not kept under another name.
  EXPECT_EQ(0, run_.KeyboardReads());
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.bin", "c.txt"}),
            FolderContents(dir_.File("target")));
}

TEST_F(UnzipBridgeTest, HostileEntryNamesRefuseTheWholeArchive) {
  const std::string outside = dir_.File("evil.txt");
  // The names climb with either slash, start at a root, carry a drive prefix or are a bare "..".
  // From the target folder, "sub/../../evil.txt" goes down one level and up two, which lands on
  // the path in outside.
  const std::string names[] = {
      "../evil.txt", "sub/../../evil.txt", "..\\evil.txt", "sub\\..\\..\\evil.txt",
      outside,       "\\evil.txt",         "C:evil.txt",   "..",
  };
  for (const std::string& name : names) {
    const std::string archive = dir_.File("hostile.zip");
    // The harmless entry comes first, so an extraction that checked names one by one would already
    // have written it before meeting the bad one.
    MakeRawArchive(archive, {{"good.txt", "harmless"}, {name, "payload"}});
    CMyZip zip(run_.ctx());
    EXPECT_EQ(kZipRunFailed,
              zip.Run(kUseUnzip, archive.c_str(), dir_.File("target").c_str(), "*.*", 0))
        << name;
    EXPECT_EQ(IZ_UNZ_SEVERE_ERROR, zip.GetLastResult()) << name;
    EXPECT_FALSE(FileExists(outside)) << name;
    // Refused as a whole: not even the harmless entry is written.
    EXPECT_TRUE(FolderContents(dir_.File("target")).empty()) << name;
  }
  // Listing writes nothing, so a hostile archive can still be listed.
  ResetZipCallbacks();
  const std::string archive = dir_.File("hostile.zip");
  MakeRawArchive(archive, {{"good.txt", "harmless"}, {"../evil.txt", "payload"}});
  CMyZip zip(run_.ctx());
  EXPECT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), nullptr, "*.*", kZipFlagList));
  EXPECT_EQ(2, zip.GetCount(nullptr));
}

TEST_F(UnzipBridgeTest, SymbolicLinkInTheTargetIsNotFollowed) {
  fs::create_directories(dir_.File("outside"));
  // Here the entry name has no upward step at all; only the link already in the target leads out.
  // A check of names alone would let it pass, so the folders on the disk have to be looked at as
  // well.
  fs::create_directory_symlink(dir_.File("outside"), dir_.File("target/link"));
  const std::string archive = dir_.File("through-link.zip");
  MakeRawArchive(archive, {{"link/planted.txt", "payload"}});
  CMyZip zip(run_.ctx());
  EXPECT_NE(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), dir_.File("target").c_str(), "*.*", 0));
  EXPECT_FALSE(FileExists(dir_.File("outside/planted.txt")));

  // A link standing where a file goes is replaced by the file, not written through.
  fs::create_symlink(dir_.File("outside/victim.txt"), dir_.File("target/victim.txt"));
  MakeRawArchive(archive, {{"victim.txt", "new data"}});
  // The same CMyZip is run again after its failed run and must succeed. The link points to a file
  // that does not exist, so writing through it would create outside/victim.txt, which the next
  // line would notice.
  ASSERT_EQ(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), dir_.File("target").c_str(), "*.*", 0));
  EXPECT_FALSE(FileExists(dir_.File("outside/victim.txt")));
  EXPECT_FALSE(fs::is_symlink(dir_.File("target/victim.txt")));
  EXPECT_EQ("new data", ReadFile(dir_.File("target/victim.txt")));
}

TEST_F(UnzipBridgeTest, DamagedEntryNeverLeavesAHalfWrittenFile) {
  const std::string marker = "SECOND-ENTRY-DATA-" + std::string(5000, 'z');
  const std::string archive = dir_.File("damaged.zip");
  MakeRawArchive(archive, {{"first.txt", "first entry"}, {"second.txt", marker}});
  std::string bytes = ReadFile(archive);
  const std::size_t at = bytes.find(marker);
  ASSERT_NE(std::string::npos, at);
  // The byte lies in the run of 'z', so 0x7A becomes 0x5A, 'Z'. The length stays the same and the
  // archive's structure remains readable; only the CRC check can notice the change.
  bytes[at + 100] ^= 0x20;  // the stored data no longer matches its CRC
  WriteFile(archive, bytes);

  for (const bool existed : {false, true}) {
    const std::string target = dir_.File(existed ? "with-old" : "fresh");
    fs::create_directories(target);
    if (existed) WriteFile(target + "/second.txt", "old version");
    ResetZipCallbacks();
    CMyZip zip(run_.ctx());
    EXPECT_NE(kZipRunOk, zip.Run(kUseUnzip, archive.c_str(), target.c_str(), "*.*", 0));
    EXPECT_EQ(IZ_UNZ_FORMAT_ERROR, zip.GetLastResult());
    // Unlike a bad name, damaged data does not undo the whole archive: the entry extracted before
    // it stays.
    EXPECT_EQ("first entry", ReadFile(target + "/first.txt"));
    if (existed) {
      EXPECT_EQ("old version", ReadFile(target + "/second.txt"));
    } else {
      EXPECT_FALSE(FileExists(target + "/second.txt"));
    }
    // No temporary file is left behind either.
    EXPECT_EQ(existed ? (std::vector<std::string>{"first.txt", "second.txt"})
                      : (std::vector<std::string>{"first.txt"}),
              FolderContents(target));
    EXPECT_EQ(1, zip.GetCount(nullptr));  // only the complete file was reported
  }
}

TEST_F(UnzipBridgeTest, UnusableArchivesFail) {
  WriteFile(dir_.File("text.zip"), "this is not a zip archive at all");
  struct Case {
    std::string archive;
    int library_result;
  };
  // A file that exists but is no archive gives the same library result as a missing one, so a
  // caller cannot tell the two apart by GetLastResult.
  const Case cases[] = {
      {dir_.File("missing.zip"), IZ_UNZ_ARCHIVE_NOT_FOUND},
      {dir_.File("text.zip"), IZ_UNZ_ARCHIVE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    CMyZip zip(run_.ctx());
    EXPECT_EQ(kZipRunFailed, zip.Run(kUseUnzip, c.archive.c_str(), nullptr, "*.*", 0));
    EXPECT_EQ(c.library_result, zip.GetLastResult());
  }
  CMyZip zip(run_.ctx());
  // A null archive path has its own last result, kZipArgumentsRefused, while Run returns the same
  // general failure as for an unusable archive.
  EXPECT_EQ(kZipRunFailed, zip.Run(kUseUnzip, nullptr, nullptr, "*.*", 0));
  EXPECT_EQ(kZipArgumentsRefused, zip.GetLastResult());
}

TEST_F(UnzipBridgeTest, ArchiveWithoutEntriesSucceedsWithNoCount) {
  // The smallest zip file: an end-of-central-directory record alone.
  WriteFile(dir_.File("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  CMyZip zip(run_.ctx());
  EXPECT_EQ(kZipRunOk, zip.Run(kUseUnzip, dir_.File("empty.zip").c_str(),
                               dir_.File("target").c_str(), "*.*", 0));
  EXPECT_EQ(0, zip.GetCount(nullptr));
}

}  // namespace
}  // namespace vxfer
