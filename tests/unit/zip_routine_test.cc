// Routine Z in-process: every refusal and failure with its message and exit code, the archive
// name rules, the overwrite question, and the messages of a zip, an unzip and a listing.
#include "local/zip_routine.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "local/zip_callbacks.h"
#include "run/exit_codes.h"
#include "support/in_process_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_oracle.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::OracleList;
using testing::ReadFile;
using testing::WriteFile;

// Runs RunZipRoutine with chosen options, names and keys, then compares the exit code, the result
// message, the console text and the files left on disk. Archives are made or examined with a
// separate zip tool through the Oracle helpers, so the libraries do not vouch for themselves. The
// callback state is shared by the whole process and is therefore reset around each test and before
// each run. Result messages with accents are compared with _cp literals, while console text is
// compared with plain UTF-8 literals.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The attribute sits on a separate declaration because GCC does not accept it in that position on
// a definition. Text beyond 511 characters is cut by vsnprintf, so expected messages have to fit.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

struct Outcome {
  int exit_code;
  std::string message;
};

class ZipRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetZipCallbacks();
    WriteFile(dir_.File("a.txt"), testing::RecordText(20000, 7));
    WriteFile(dir_.File("b.txt"), "second file\r\n");
    WriteFile(dir_.File("c.txt"), "third file\r\n");
  }
  void TearDown() override { ResetZipCallbacks(); }

  // Runs routine Z with the options (letter, value) and positional arguments given.
  Outcome Run(const std::vector<std::pair<char, std::string>>& options,
              const std::vector<std::string>& positional, const std::string& keys = "",
              const std::string& library_folder = VXFER_BIN_DIR) {
    // Tests call Run several times, and counts left by an earlier run would otherwise reach the
    // next message.
    ResetZipCallbacks();
    // Replaces the previous run, so a test must read Console() before it calls Run again.
    run_ = std::make_unique<testing::InProcessRun>(
        testing::LocalRoutineSetup(dir_.path(), library_folder, keys));
    for (const auto& [letter, value] : options) run_->Give(letter, value);
    // One or two names are passed on; an empty list passes none, which the refusal cases rely on.
    if (positional.size() == 1) run_->Positional(positional[0]);
    if (positional.size() == 2) run_->Positional(positional[0], positional[1]);
    const int code = RunZipRoutine(run_->ctx());
    // The message is copied out of the context, so an Outcome stays valid after a later Run
    // replaces run_.
    return {code, std::string(run_->ctx().result.view())};
  }

  // An archive of a.txt, b.txt and c.txt made by Info-ZIP's zip.
  std::string ThreeEntryArchive() {
    const std::string archive = dir_.File("three.zip");
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(0, testing::OracleZip(dir_.path(), "-6", archive, {"a.txt", "b.txt", "c.txt"}));
    return archive;
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::InProcessRun> run_;
};

TEST_F(ZipRoutineTest, RefusedOptionsAndArguments) {
  const std::string archive = ThreeEntryArchive();
  struct Case {
    std::vector<std::pair<char, std::string>> options;
    std::vector<std::string> positional;
    int exit_code;
    std::string message;
  };
  const std::string more = "Mais de uma opção especificada."_cp;
  const std::string files = "Arquivos não especificados."_cp;
  // The conflicting options come with an existing archive, so nothing but the conflict can cause
  // the refusal. The last four cases have a single operation at most and lack a name: zip needs
  // two, while unzip and listing need at least the archive.
  const Case cases[] = {
      {{{'U', ""}, {'R', ""}}, {archive}, kExitRefused, more},
      {{{'Z', ""}, {'U', ""}}, {archive, "a.txt"}, kExitRefused, more},
      {{{'Z', ""}, {'R', ""}}, {archive}, kExitRefused, more},
      {{{'Z', ""}, {'U', ""}, {'R', ""}}, {archive}, kExitRefused, more},
      {{}, {archive}, kExitRefused, files},           // zip needs what to add
      {{{'Z', ""}}, {archive}, kExitRefused, files},  // -Z alone is zip
      {{{'U', ""}}, {}, kExitRefused, files},
      {{{'R', ""}}, {}, kExitRefused, files},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.options, c.positional);
    EXPECT_EQ(c.exit_code, o.exit_code) << c.message;
    EXPECT_EQ(c.message, o.message);
  }
}

TEST_F(ZipRoutineTest, UnusableArchiveNames) {
  WriteFile(dir_.File("empty.zip"), "");
  struct Case {
    std::vector<std::pair<char, std::string>> options;
    std::vector<std::string> positional;
    std::string shown;  // the resolved name in the message
  };
  // A bad archive name is a failure, not a refusal, whether zip cannot create the file or unzip
  // and listing cannot read it. The message shows the full path with the default extension already
  // added, not the name as typed.
  const Case cases[] = {
      {{}, {"no-folder/PACOTE", "a.txt"}, dir_.File("no-folder/PACOTE.zip")},
      {{{'U', ""}}, {"MISSING"}, dir_.File("MISSING.zip")},
      {{{'R', ""}}, {"missing.zip"}, dir_.File("missing.zip")},
      {{{'U', ""}}, {"empty.zip"}, dir_.File("empty.zip")},  // an empty file is no archive
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.options, c.positional);
    EXPECT_EQ(kExitFailure, o.exit_code) << c.shown;
    EXPECT_EQ(Format("Arquivo %s inválido ou não encontrado."_cp, c.shown.c_str()), o.message);
  }
}

TEST_F(ZipRoutineTest, DefaultExtensionOnlyWithoutADotInTheLastFourCharacters) {
  struct Case {
    std::string typed;
    std::string created;
  };
  // The last four characters decide: "COTE" has no dot, so .zip is added; ".TXT" and "RQ.Z" have
  // one, so the name stays; "GZIP" has none, so ARQUIVO.GZIP gains a second extension. The
  // absolute name in the last case is not joined to the working folder again.
  const Case cases[] = {
      {"PACOTE", "PACOTE.zip"},
      {"DADOS.TXT", "DADOS.TXT"},
      {"ARQ.Z", "ARQ.Z"},
      {"ARQUIVO.GZIP", "ARQUIVO.GZIP.zip"},
      {dir_.File("ABS"), "ABS.zip"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run({}, {c.typed, "a.txt"});
    EXPECT_EQ(kExitSuccess, o.exit_code) << c.typed << ": " << o.message;
    EXPECT_EQ("Zipado arquivo a.txt em " + dir_.File(c.created) + ".", o.message);
    EXPECT_EQ(1u, OracleList(dir_.File(c.created)).size()) << c.typed;
  }
}

TEST_F(ZipRoutineTest, ExistingArchiveIsReplacedOnlyAfterS) {
  const std::string archive = dir_.File("old.zip");
  // The old archive leaves out a.txt, so a single entry a.txt afterwards can come only from a new
  // archive.
  ASSERT_EQ(0, testing::OracleZip(dir_.path(), "-6", archive, {"b.txt", "c.txt"}));
  const std::string before = ReadFile(archive);
  // The console shows the question converted for the locale (UTF-8 here).
  const std::string question = "Arquivo " + archive + " já existente. Grava em cima [SN]? ";
  struct Case {
    std::string keys;
    bool replaced;
  };
  // The replacing case must stay last, because the others compare the archive with the bytes read
  // before the loop. An empty string means no key is available, which counts as a no, and a lower
  // case s is accepted.
  const Case cases[] = {{"N", false}, {"", false}, {"X", false}, {"n", false}, {"s", true}};
  for (const Case& c : cases) {
    const Outcome o = Run({}, {"old", "a.txt"}, c.keys);
    EXPECT_NE(std::string::npos, run_->Console().find(question)) << c.keys;
    if (!c.replaced) {
      EXPECT_EQ(kExitOutcome, o.exit_code) << c.keys;
      EXPECT_EQ("Nada Feito.", o.message) << c.keys;
      EXPECT_EQ(before, ReadFile(archive)) << c.keys;
    } else {
      EXPECT_EQ(kExitSuccess, o.exit_code) << o.message;
      // A new archive: the old entries are gone, not kept beside the new one.
      const auto entries = OracleList(archive);
      ASSERT_EQ(1u, entries.size());
      EXPECT_EQ("a.txt", entries[0].name);
    }
  }
}

TEST_F(ZipRoutineTest, ZipOptionsStoreCompressAndRemove) {
  struct Case {
    std::vector<std::pair<char, std::string>> options;
    std::string method;
    bool removed;
  };
  // The methods are spelled as Info-ZIP lists them: Defl:N is normal compression and Defl:X is
  // maximum.
  const Case cases[] = {
      {{{'C', "0"}}, "Stored", false},
      {{{'C', "0X"}}, "Stored", false},  // only the first character counts
      {{{'C', "9"}}, "Defl:X", false},
      {{{'C', "5"}}, "Defl:X", false},  // any other value asks for the best
      {{{'C', ""}}, "Defl:X", false},
      {{}, "Defl:N", false},  // without -C the library's default
      {{{'M', ""}}, "Defl:N", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Written again for each case, since -M deletes the file once it is zipped.
    WriteFile(dir_.File("data.txt"), testing::RecordText(50000, 8));
    // A new name each time keeps the overwrite question from appearing, which would go unanswered
    // and end the run.
    const std::string name = "opt" + std::to_string(n++) + ".zip";
    const Outcome o = Run(c.options, {name, "data.txt"});
    ASSERT_EQ(kExitSuccess, o.exit_code) << o.message;
    const auto entries = OracleList(dir_.File(name));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(c.method, entries[0].method) << name;
    EXPECT_EQ(c.removed, !FileExists(dir_.File("data.txt"))) << name;
    EXPECT_EQ(0, testing::OracleTest(dir_.File(name)));
  }
}

TEST_F(ZipRoutineTest, ZipOfSeveralNamesAndItsFailures) {
  Outcome o = Run({}, {"multi", "a.txt;b.txt;c.txt"});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("Zipado arquivo a.txt;b.txt;c.txt em " + dir_.File("multi.zip") + ".", o.message);
  EXPECT_EQ(3u, OracleList(dir_.File("multi.zip")).size());

  std::string twenty_one = "a.txt";
  // Adds 20 names to the first, making 21, which is refused with code 2. Repeating b.txt is
  // enough, as the names need not differ to be counted.
  for (int i = 1; i < 21; ++i) twenty_one += ";b.txt";
  struct Case {
    std::string files;
    std::string library_folder;
    int code;  // in "Erro código %d na chamada ao Zip"
  };
  testing::TempDir no_libraries;
  // The three codes appear only in the message; the exit code is kExitFailure for each. Code 3
  // means no library was found and code 1 here means the pattern matched nothing.
  const Case cases[] = {
      {twenty_one, VXFER_BIN_DIR, 2},
      {"a.txt", no_libraries.path(), 3},
      {"nothing-like-this.*", VXFER_BIN_DIR, 1},
  };
  for (const Case& c : cases) {
    o = Run({}, {"failed", c.files}, "", c.library_folder);
    EXPECT_EQ(kExitFailure, o.exit_code) << c.files;
    EXPECT_EQ(Format("Erro código %d na chamada ao Zip"_cp, c.code), o.message);
    // A failed zip must not leave a partial or empty archive behind.
    EXPECT_FALSE(FileExists(dir_.File("failed.zip")));
  }
}

TEST_F(ZipRoutineTest, UnzipIntoAFolderOrTheCurrentFolder) {
  const std::string archive = ThreeEntryArchive();
  const std::string a = ReadFile(dir_.File("a.txt"));
  fs::create_directories(dir_.File("out"));
  Outcome o = Run({{'U', ""}}, {"three", "out"});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("3 Arquivos Recuperados de " + archive + ".", o.message);
  EXPECT_EQ(a, ReadFile(dir_.File("out/a.txt")));

  testing::TempDir other;
  ResetZipCallbacks();
  // Built by hand because Run fixes the working folder to dir_. Without a second name the files
  // land in the current folder, here `other`, so the archive is given by its absolute path.
  testing::InProcessRun run(testing::LocalRoutineSetup(other.path(), VXFER_BIN_DIR));
  run.Give('U');
  run.Positional(archive);
  EXPECT_EQ(kExitSuccess, RunZipRoutine(run.ctx()));
  EXPECT_EQ(a, ReadFile(other.File("a.txt")));

  const std::string single = dir_.File("single.zip");
  ASSERT_EQ(0, testing::OracleZip(dir_.path(), "-6", single, {"b.txt"}));
  // The first unzip already put b.txt into "out" and no key is supplied here, so a count of 1
  // shows the existing file does not wait for an answer. One file also selects the singular
  // wording.
  o = Run({{'U', ""}}, {"single", "out"});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("1 Arquivo Recuperado de " + single + ".", o.message);
}

TEST_F(ZipRoutineTest, UnzipFolderMustExistAndBeAFolder) {
  ThreeEntryArchive();
  // A plain file in place of the folder is refused just like a missing one, and as a refusal
  // rather than a failure.
  for (const std::string folder : {"no-such-folder", "a.txt"}) {
    const Outcome o = Run({{'U', ""}}, {"three", folder});
    EXPECT_EQ(kExitRefused, o.exit_code) << folder;
    EXPECT_EQ("Pasta inválida ou inexistente."_cp, o.message);
  }
}

TEST_F(ZipRoutineTest, UnzipFailuresAndEmptyOutcome) {
  ThreeEntryArchive();
  testing::TempDir no_libraries;
  // Unzip reports a missing library as code 1, where zip reports 3.
  Outcome o = Run({{'U', ""}}, {"three"}, "", no_libraries.path());
  EXPECT_EQ(kExitFailure, o.exit_code);
  EXPECT_EQ("Erro código 1 na chamada ao Zip"_cp, o.message);

  // An archive with only a folder entry: the operation succeeds but reports no file.
  fs::create_directories(dir_.File("emptyfolder"));
  ASSERT_EQ(0, testing::OracleZip(dir_.path(), "", dir_.File("folders.zip"), {"emptyfolder"}));
  fs::create_directories(dir_.File("out"));
  o = Run({{'U', ""}}, {"folders", "out"});
  // Finding no file has its own exit code, apart from both success and failure.
  EXPECT_EQ(kExitOutcome, o.exit_code);
  EXPECT_EQ("Não foi encontrado nenhum arquivo."_cp, o.message);
}

TEST_F(ZipRoutineTest, ListingToTheConsoleOrAFile) {
  const std::string archive = ThreeEntryArchive();
  Outcome o = Run({{'R', ""}}, {"three"});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("3 Arquivos Relacionados de " + archive + ".", o.message);
  EXPECT_EQ("a.txt\nb.txt\nc.txt\n", run_->Console());

  o = Run({{'R', ""}}, {"three", "list.txt"});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("3 Arquivos Relacionados de " + archive + ".", o.message);
  EXPECT_EQ("a.txt\nb.txt\nc.txt\n", ReadFile(dir_.File("list.txt")));
  // With a listing file named, the names go there instead of the console, not to both.
  EXPECT_EQ("", run_->Console());

  const std::string single = dir_.File("single.zip");
  ASSERT_EQ(0, testing::OracleZip(dir_.path(), "-6", single, {"b.txt"}));
  o = Run({{'R', ""}}, {"single"});
  EXPECT_EQ("1 Arquivo Relacionado de " + single + ".", o.message);
}

TEST_F(ZipRoutineTest, ExistingListingFileIsReplacedOnlyAfterS) {
  ThreeEntryArchive();
  // This question shows the listing name as typed, unlike the archive question, which shows the
  // full path.
  const std::string question = "Arquivo list.txt já existente. Grava em cima [SN]? ";  // UTF-8
  for (const std::string keys : {"N", "", "S"}) {
    // Restored before each answer, so the order of the keys does not matter here.
    WriteFile(dir_.File("list.txt"), "old listing\n");
    const Outcome o = Run({{'R', ""}}, {"three", "list.txt"}, keys);
    EXPECT_NE(std::string::npos, run_->Console().find(question)) << keys;
    if (keys == "S") {
      EXPECT_EQ(kExitSuccess, o.exit_code);
      EXPECT_EQ("a.txt\nb.txt\nc.txt\n", ReadFile(dir_.File("list.txt")));
    } else {
      EXPECT_EQ(kExitOutcome, o.exit_code) << keys;
      EXPECT_EQ("Nada Feito.", o.message);
      EXPECT_EQ("old listing\n", ReadFile(dir_.File("list.txt")));
    }
  }
}

TEST_F(ZipRoutineTest, ListingFileInAMissingFolderCannotBeCreated) {
  ThreeEntryArchive();
  // Missing folders are not created for the listing; the message again carries the name as typed.
  const Outcome o = Run({{'R', ""}}, {"three", "no/such/list.txt"});
  EXPECT_EQ(kExitFailure, o.exit_code);
  EXPECT_EQ("Arquivo no/such/list.txt impossível de ser criado."_cp, o.message);
}

}  // namespace
}  // namespace vxfer
