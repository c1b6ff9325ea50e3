// The replace question the unzip library asks when it may not overwrite on its own: S replaces,
// N keeps, T replaces this and every later file without asking, a key outside the choices asks
// again, and no answer keeps the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "izip_api.h"
#include "local/zip_callbacks.h"
#include "platform/dynamic_library.h"
#include "support/in_process_run.h"
#include "support/temp_dir.h"
#include "support/zip_oracle.h"

namespace vxfer {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class ZipReplaceQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetZipCallbacks();
    ASSERT_TRUE(library_.Open(std::string(VXFER_BIN_DIR) + "/" + IZIP_UNZ_LIBRARY_NAME));
    unzip_ = reinterpret_cast<WizSingleEntryUnzipFn>(library_.Symbol(IZIP_WIZ_UNZIP_SYMBOL));
    ASSERT_NE(nullptr, unzip_);
    std::filesystem::create_directories(dir_.File("src"));
    WriteFile(dir_.File("src/one.txt"), "new one");
    WriteFile(dir_.File("src/two.txt"), "new two");
    ASSERT_EQ(0, testing::OracleZip(dir_.File("src"), "-6", archive_, {"one.txt", "two.txt"}));
    std::filesystem::create_directories(dir_.File("target"));
  }
  void TearDown() override { ResetZipCallbacks(); }

  // Extracts without forced overwriting, the program's callbacks answering; returns the result.
  int ExtractAsking(testing::InProcessRun& run) {
    IzUnzipCallbacks callbacks{};
    callbacks.print = &ZipPrintCallback;
    callbacks.replace = &ZipReplaceCallback;
    callbacks.password = &ZipPasswordCallback;
    callbacks.app_message = &ZipAppMessageCallback;
    callbacks.service = &ZipServiceCallback;
    IzUnzipCommand command{};
    command.quiet = 2;
    command.overwrite_all = 0;
    command.archive = archive_.c_str();
    const std::string target = dir_.File("target");
    command.extraction_folder = target.c_str();
    const char* include[] = {"*.*"};
    ZipCallbacks().output = &run.ctx().output;
    const int result = unzip_(1, include, 0, nullptr, &command, &callbacks);
    ZipCallbacks().output = nullptr;
    return result;
  }

  testing::TempDir dir_;
  std::string archive_ = dir_.File("pair.zip");
  platform::DynamicLibrary library_;
  WizSingleEntryUnzipFn unzip_ = nullptr;
};

TEST_F(ZipReplaceQuestionTest, AnswersDecideEachExistingFile) {
  struct Case {
    std::string keys;
    std::string one, two;  // contents afterwards
    int questions;         // prompts shown
    int count;             // files reported as extracted
  };
  const Case cases[] = {
      {"SS", "new one", "new two", 2, 2}, {"NN", "old one", "old two", 2, 0},
      {"sn", "new one", "old two", 2, 1},  // answers are taken in upper case
      {"T", "new one", "new two", 1, 2},   // T answers every later question too
      {"XS", "new one", "old two", 3, 1},  // X is no choice: asked again; then no answer
      {"", "old one", "old two", 2, 0},    // no answer at all keeps the files
  };
  for (const Case& c : cases) {
    ResetZipCallbacks();
    WriteFile(dir_.File("target/one.txt"), "old one");
    WriteFile(dir_.File("target/two.txt"), "old two");
    testing::InProcessRun run(testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR, c.keys));
    EXPECT_EQ(IZ_UNZ_OK, ExtractAsking(run)) << c.keys;
    EXPECT_EQ(c.one, ReadFile(dir_.File("target/one.txt"))) << c.keys;
    EXPECT_EQ(c.two, ReadFile(dir_.File("target/two.txt"))) << c.keys;
    const std::string console = run.Console();
    int questions = 0;
    for (std::size_t at = console.find("Substitui o "); at != std::string::npos;
         at = console.find("Substitui o ", at + 1)) {
      ++questions;
    }
    EXPECT_EQ(c.questions, questions) << c.keys << ": " << console;
    EXPECT_NE(std::string::npos, console.find("Substitui o one.txt [SNT]? ")) << c.keys;
    EXPECT_EQ(c.count, ZipCallbacks().entry_count) << c.keys;
  }
}

TEST_F(ZipReplaceQuestionTest, MissingFilesAreWrittenWithoutAQuestion) {
  testing::InProcessRun run(testing::LocalRoutineSetup(dir_.path(), VXFER_BIN_DIR));
  EXPECT_EQ(IZ_UNZ_OK, ExtractAsking(run));
  EXPECT_EQ("new one", ReadFile(dir_.File("target/one.txt")));
  EXPECT_EQ("", run.Console());
  EXPECT_EQ(0, run.KeyboardReads());
}

}  // namespace
}  // namespace vxfer
