// The zip and unzip libraries called directly with the records the bridge never varies: names
// kept with their folders, folder entries, progress messages, and the listing counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "izip_api.h"
#include "platform/dynamic_library.h"
#include "support/temp_dir.h"
#include "support/zip_oracle.h"

namespace vxfer {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

// Calls the zip and unzip entry points through symbols looked up by name, with hand-filled
// records, and checks the return codes, the stored names and the listing counters. The fixture
// opens both libraries, registers the callbacks and builds a small folder tree; a test then fills
// an options record and passes it to Archive. The resulting archive is read back through
// testing::OracleList, or by the unzip library in the listing test. Print and Service are plain
// functions without a context argument, so they collect into these globals, which SetUp clears.
std::string g_messages;  // what the libraries printed
std::vector<std::string> g_serviced;

// The text is taken by its length, so it need not end in a null; the full size is returned as
// handled.
int Print(const char* text, std::uint32_t size) {
  g_messages.append(text, size);
  return static_cast<int>(size);
}
// Keeps the names in the order reported, which the first test compares without sorting.
int Service(const char* name, std::uint64_t) {
  g_serviced.push_back(name);
  return 0;
}

class ZipLibraryOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    g_serviced.clear();
    ASSERT_TRUE(zip_.Open(std::string(VXFER_BIN_DIR) + "/" + IZIP_ZIP_LIBRARY_NAME));
    ASSERT_TRUE(unzip_.Open(std::string(VXFER_BIN_DIR) + "/" + IZIP_UNZ_LIBRARY_NAME));
    const IzZipCallbacks callbacks{&Print, nullptr, nullptr, &Service};
    // Initialization answers non-zero on success, the reverse of the archive call, and has to come
    // before Archive. A failed ASSERT here or on the opens above keeps the test body from running.
    ASSERT_NE(0, reinterpret_cast<ZpInitFn>(zip_.Symbol(IZIP_ZP_INIT_SYMBOL))(&callbacks));
    // The innermost folder holds no file, so it can appear in an archive only as a folder entry of
    // its own.
    fs::create_directories(dir_.File("root/sub/empty"));
    WriteFile(dir_.File("root/top.txt"), "top");
    WriteFile(dir_.File("root/sub/inner.txt"), "inner");
  }

  // Sets the options anew before archiving, because the command record carries only the archive
  // and the names. The command points into `names` and archive_, so both must outlive the call;
  // its other fields stay zero.
  int Archive(const IzZipOptions& options, const std::vector<const char*>& names) {
    reinterpret_cast<ZpSetOptionsFn>(zip_.Symbol(IZIP_ZP_SET_OPTIONS_SYMBOL))(&options);
    IzArchiveCommand command{};
    command.name_count = static_cast<std::int32_t>(names.size());
    command.archive = archive_.c_str();
    command.names = names.data();
    return reinterpret_cast<ZpArchiveFn>(zip_.Symbol(IZIP_ZP_ARCHIVE_SYMBOL))(&command);
  }

  // Sorted, so that tests do not depend on the order in which entries are stored.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : testing::OracleList(archive_)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay ahead of root_ and archive_, whose initializers call it.
  testing::TempDir dir_;
  std::string root_ = dir_.File("root");
  std::string archive_ = dir_.File("options.zip");
  platform::DynamicLibrary zip_;
  platform::DynamicLibrary unzip_;
};

TEST_F(ZipLibraryOptionsTest, FoldersKeptWhenNotDropped) {
  IzZipOptions options{};
  options.root_folder = root_.c_str();
  options.quiet = 1;
  ASSERT_EQ(IZ_ZIP_OK, Archive(options, {"top.txt", "sub/inner.txt", "sub/empty"}));
  EXPECT_EQ((std::vector<std::string>{"sub/empty/", "sub/inner.txt", "top.txt"}), Names());
  EXPECT_EQ("", g_messages);  // quiet: no progress lines
  // Only files are reported, once each.
  EXPECT_EQ((std::vector<std::string>{"top.txt", "sub/inner.txt"}), g_serviced);
}

TEST_F(ZipLibraryOptionsTest, NoFolderEntriesAndNamesThatClimbAreCut) {
  IzZipOptions options{};
  // With the root one level down, "../top.txt" is read from root/top.txt yet stored as "top.txt",
  // while the folder "empty" leaves no entry at all.
  const std::string root = root_ + "/sub";
  options.root_folder = root.c_str();
  options.no_directory_entries = 1;
  ASSERT_EQ(IZ_ZIP_OK, Archive(options, {"../top.txt", "./inner.txt", "empty"}));
  // ".." and "." never reach a stored name.
  EXPECT_EQ((std::vector<std::string>{"inner.txt", "top.txt"}), Names());
  EXPECT_NE(std::string::npos, g_messages.find("adding: top.txt"));  // not quiet
}

TEST_F(ZipLibraryOptionsTest, EmptyFileBecomesANewArchive) {
  WriteFile(archive_, "");
  IzZipOptions options{};
  options.root_folder = root_.c_str();
  options.junk_directories = 1;
  ASSERT_EQ(IZ_ZIP_OK, Archive(options, {"top.txt"}));
  EXPECT_EQ(std::vector<std::string>{"top.txt"}, Names());
  // Another file that is no archive is not overwritten.
  WriteFile(archive_, "precious text, not a zip archive");
  EXPECT_EQ(IZ_ZIP_FORMAT_ERROR, Archive(options, {"top.txt"}));
  EXPECT_EQ("precious text, not a zip archive", testing::ReadFile(archive_));
}

TEST_F(ZipLibraryOptionsTest, ListingFillsTheCountersAndHonoursPatterns) {
  IzZipOptions options{};
  options.root_folder = root_.c_str();
  options.junk_directories = 1;
  // The level is a character, not the number 0.
  options.level = '0';
  ASSERT_EQ(IZ_ZIP_OK, Archive(options, {"top.txt", "sub/inner.txt"}));
  const auto unzip = reinterpret_cast<WizSingleEntryUnzipFn>(unzip_.Symbol(IZIP_WIZ_UNZIP_SYMBOL));
  IzUnzipCommand command{};
  command.list_only = 1;
  command.archive = archive_.c_str();
  IzUnzipCallbacks callbacks{};
  const char* every[] = {"*.*"};
  ASSERT_EQ(IZ_UNZ_OK, unzip(1, every, 0, nullptr, &command, &callbacks));
  EXPECT_EQ(2u, callbacks.entry_count);
  // "top" gives 3 bytes and "inner" gives 5.
  EXPECT_EQ(8u, callbacks.total_size);
  EXPECT_EQ(8u, callbacks.total_compressed);  // stored

  const char* inner[] = {"in*"};
  const char* top[] = {"top.txt"};
  // A fresh record, so that counts from the previous listing cannot hide a wrong one.
  callbacks = IzUnzipCallbacks{};
  // The second count and list are exclusions: "*.*" matches both entries and "top.txt" is taken
  // out again, leaving 1.
  ASSERT_EQ(IZ_UNZ_OK, unzip(1, every, 1, top, &command, &callbacks));
  EXPECT_EQ(1u, callbacks.entry_count);
  callbacks = IzUnzipCallbacks{};
  ASSERT_EQ(IZ_UNZ_OK, unzip(1, inner, 0, nullptr, &command, &callbacks));
  EXPECT_EQ(1u, callbacks.entry_count);
  const char* none[] = {"nothing*"};
  EXPECT_EQ(IZ_UNZ_NO_MATCH, unzip(1, none, 0, nullptr, &command, &callbacks));
  EXPECT_EQ(IZ_UNZ_BAD_PARAMETERS, unzip(1, every, 0, nullptr, nullptr, &callbacks));
}

}  // namespace
}  // namespace vxfer
