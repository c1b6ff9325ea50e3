// Finding, checking and loading the zip and unzip libraries: missing libraries, version
// resources, missing entry points, a refused initialization, and the loader underneath.
#include <gtest/gtest.h>

#include <string>

#include "local/zip_bridge.h"
#include "local/zip_callbacks.h"
#include "platform/dynamic_library.h"
#include "support/in_process_run.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::WriteFile;

class ZipLibraryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetZipCallbacks();
    WriteFile(dir_.File("data.txt"), "some data to zip");
  }
  void TearDown() override { ResetZipCallbacks(); }

  // Zips and then lists with the libraries found in `library_folder`; returns both Run results
  // and both last results.
  struct Outcome {
    int zip_run, zip_last, unzip_run, unzip_last;
  };
  Outcome ZipAndList(const std::string& library_folder) {
    testing::InProcessRun run(testing::LocalRoutineSetup(dir_.path(), library_folder));
    Outcome o{};
    CMyZip zip(run.ctx());
    const std::string archive = dir_.File("load.zip");
    o.zip_run = zip.Run(kUseZip, archive.c_str(), nullptr, "data.txt", 0);
    o.zip_last = zip.GetLastResult();
    // List an archive made beforehand with the real libraries, whatever became of the zip.
    o.unzip_run = zip.Run(kUseUnzip, known_.c_str(), nullptr, "*.*", kZipFlagList);
    o.unzip_last = zip.GetLastResult();
    return o;
  }

  void SetUpKnownArchive() {
    testing::InProcessRun run(testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR));
    CMyZip zip(run.ctx());
    ASSERT_EQ(kZipRunOk, zip.Run(kUseZip, known_.c_str(), nullptr, "data.txt", 0));
  }

  testing::TempDir dir_;
  std::string known_ = dir_.File("known.zip");
};

TEST_F(ZipLibraryLoadTest, LibraryVariantsAreAcceptedOrRefused) {
  SetUpKnownArchive();
  const std::string fakes = VXFER_FAKE_LIBS_DIR;
  testing::TempDir empty;
  struct Case {
    std::string folder;
    Outcome expected;
  };
  const Case cases[] = {
      // The real libraries beside the executable.
      {VXFER_BIN_DIR, {kZipRunOk, 0, kZipRunOk, 0}},
      // None to be found: 3 for zip, the load error 1 for unzip.
      {empty.path(), {kZipRunNoZipLibrary, kZipLoadNotFound, kZipLoadNotFound, kZipLoadNotFound}},
      // A version resource naming another version or company is refused like a missing library.
      {fakes + "/wrong_version",
       {kZipRunNoZipLibrary, kZipLoadNotFound, kZipLoadNotFound, kZipLoadNotFound}},
      {fakes + "/other_company",
       {kZipRunNoZipLibrary, kZipLoadNotFound, kZipLoadNotFound, kZipLoadNotFound}},
      // The company is compared without regard to case; no version resource at all is accepted.
      {fakes + "/upper_case_company", {kZipRunOk, 0, kZipRunOk, 0}},
      {fakes + "/no_version", {kZipRunOk, 0, kZipRunOk, 0}},
      // Libraries without their entry points.
      {fakes + "/missing_entry",
       {kZipRunNoZipLibrary, kZipLoadNoEntryPoint, kZipLoadNoEntryPoint, kZipLoadNoEntryPoint}},
  };
  for (const Case& c : cases) {
    const Outcome o = ZipAndList(c.folder);
    EXPECT_EQ(c.expected.zip_run, o.zip_run) << c.folder;
    EXPECT_EQ(c.expected.zip_last, o.zip_last) << c.folder;
    EXPECT_EQ(c.expected.unzip_run, o.unzip_run) << c.folder;
    EXPECT_EQ(c.expected.unzip_last, o.unzip_last) << c.folder;
  }
}

TEST_F(ZipLibraryLoadTest, RefusedInitializationIsLoadErrorThree) {
  testing::InProcessRun run(
      testing::LocalRoutineSetup(dir_.path(), std::string(VXFER_FAKE_LIBS_DIR) + "/init_refused"));
  CMyZip zip(run.ctx());
  EXPECT_EQ(kZipRunNoZipLibrary,
            zip.Run(kUseZip, dir_.File("x.zip").c_str(), nullptr, "data.txt", 0));
  EXPECT_EQ(kZipLoadInitRefused, zip.GetLastResult());
  EXPECT_FALSE(testing::FileExists(dir_.File("x.zip")));
}

TEST_F(ZipLibraryLoadTest, LoaderBeforeAnyLoadReportsThree) {
  CMyZipLib library(dir_.path(), dir_.path());
  EXPECT_EQ(kZipLoadInitRefused, library.load_error());
  // Calls without a loaded library are refused, not crashed.
  EXPECT_EQ(kZipArgumentsRefused, library.Zip("a.zip", nullptr, "data.txt", 0));
  EXPECT_EQ(kZipArgumentsRefused, library.Unzip("a.zip", nullptr, nullptr, 0));
}

TEST(DynamicLibrary, PrefersTheFolderThenTheSearchPath) {
  platform::DynamicLibrary library;
  ASSERT_TRUE(library.OpenBesideOrOnPath(VXFER_BIN_DIR, IZIP_UNZ_LIBRARY_NAME));
  EXPECT_NE(nullptr, library.Symbol(IZIP_WIZ_UNZIP_SYMBOL));
  EXPECT_EQ(nullptr, library.Symbol("NoSuchSymbol"));

  // Not beside, and not on the search path.
  testing::TempDir empty;
  EXPECT_FALSE(library.OpenBesideOrOnPath(empty.path(), IZIP_UNZ_LIBRARY_NAME));
  EXPECT_FALSE(library.loaded());
  EXPECT_FALSE(library.error().empty());
  EXPECT_EQ(nullptr, library.Symbol(IZIP_WIZ_UNZIP_SYMBOL));

  // A system library is found along the search path by its plain name.
  EXPECT_TRUE(library.OpenBesideOrOnPath(empty.path(), "libzip.so.4"));
  EXPECT_NE(nullptr, library.Symbol("zip_open"));

  // A file that is not a library is not loadable.
  WriteFile(empty.File("libbroken.so"), "not an ELF file");
  EXPECT_FALSE(library.OpenBesideOrOnPath(empty.path(), "libbroken.so"));
}

}  // namespace
}  // namespace vxfer
