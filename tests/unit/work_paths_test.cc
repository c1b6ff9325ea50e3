// Typed paths resolved against the current folder, and the per-transfer work files.
#include "run/work_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/run_context.h"
#include "support/in_process_run.h"
#include "util/path_probe.h"

namespace vxfer {
namespace {

using testing::InProcessRun;
using testing::WriteFile;

// Pins down how a typed name becomes a full path and what the caller hears about it.
// ResolveTypedPath only joins text; ResolveWorkPath also probes the file system and, with
// kPathNameWorkFiles, fills the context's work file names; ResolveUserPath adds a default
// extension and reports a failure in the run's result text. Each InProcessRun has its own context,
// which carries the current folder into the calls and the names, size and message out of them.
TEST(ResolveTypedPath, AbsoluteKeptRelativeJoined) {
  InProcessRun run;
  run.ctx().identity.current_directory = "/work";
  EXPECT_EQ("/work/DATA/F1.TXT", ResolveTypedPath(run.ctx(), "DATA/F1.TXT"));
  EXPECT_EQ("/OUT/F1.TXT", ResolveTypedPath(run.ctx(), "/OUT/F1.TXT"));
  // The join is textual: ".." stays in the result, with no normalising to "/x".
  EXPECT_EQ("/work/../x", ResolveTypedPath(run.ctx(), "../x"));
  run.ctx().identity.current_directory = "";  // the root folder
  EXPECT_EQ("/x", ResolveTypedPath(run.ctx(), "x"));
}

TEST(ResolveWorkPath, ProbeResults) {
  InProcessRun run;
  WriteFile(run.WorkFile("full.txt"), "data");
  WriteFile(run.WorkFile("empty.txt"), "");
  const struct {
    const char* typed;
    int options;
    int result;
  } cases[] = {
      {"full.txt", 0, kProbeExists},     {"full.txt", kPathRequireNonEmpty, kProbeExists},
      {"empty.txt", 0, kProbeExists},    {"empty.txt", kPathRequireNonEmpty, kProbeEmptyOrPresent},
      {"missing.txt", 0, kProbeMissing}, {"nodir/missing.txt", 0, kProbeNoFolder},
  };
  for (const auto& c : cases) {
    std::string resolved = "unchanged";
    EXPECT_EQ(c.result, ResolveWorkPath(run.ctx(), c.options, c.typed, &resolved)) << c.typed;
    // The output is written only from kProbeMissing upwards: "missing.txt" still yields its full
    // path, while "nodir/missing.txt" leaves the string as it was.
    EXPECT_EQ(c.result < kProbeMissing ? "unchanged" : run.WorkFile(c.typed), resolved) << c.typed;
  }
}

TEST(ResolveWorkPath, NamesThePerTransferWorkFiles) {
  InProcessRun run;
  WriteFile(run.WorkFile("DOC.TXT"), "0123456789");
  const std::string before = run.ctx().paths.volume_file;
  ASSERT_EQ(kProbeExists, ResolveWorkPath(run.ctx(), kPathNameWorkFiles | kPathRequireNonEmpty,
                                          "DOC.TXT", nullptr));
  const std::string base = run.WorkFile("DOC.TXT");
  const WorkPaths& paths = run.ctx().paths;
  EXPECT_EQ(base + ".0001.tmc", paths.volume_file);
  // volume_digits is an offset into volume_file: it lands on the four digits between "DOC.TXT."
  // and ".tmc".
  EXPECT_EQ("0001", paths.volume_file.substr(paths.volume_digits, 4));
  EXPECT_EQ(base + ".tmz", paths.compressed_file);
  EXPECT_EQ(base + ".tmi", paths.resume_base_file);
  EXPECT_EQ(10, run.ctx().transfer.input_file_size);
  EXPECT_NE(before, paths.volume_file);

  InProcessRun missing;
  // A stale size, so that the 0 below shows that an absent input resets it.
  missing.ctx().transfer.input_file_size = 99;
  EXPECT_EQ(kProbeMissing, ResolveWorkPath(missing.ctx(), kPathNameWorkFiles, "NEW.TXT", nullptr));
  EXPECT_EQ(0, missing.ctx().transfer.input_file_size);
  EXPECT_EQ(missing.WorkFile("NEW.TXT.tmi"), missing.ctx().paths.resume_base_file);

  InProcessRun nofolder;
  const std::string kept = nofolder.ctx().paths.volume_file;
  EXPECT_EQ(kProbeNoFolder,
            ResolveWorkPath(nofolder.ctx(), kPathNameWorkFiles, "no/NEW.TXT", nullptr));
  EXPECT_EQ(kept, nofolder.ctx().paths.volume_file);  // nothing set below -1
}

TEST(ResolveWorkPath, PathsBeyond255CharactersAreRefused) {
  InProcessRun run;
  // A current folder of exactly 201 characters, so that "<folder>/<name>" has 202 + name.
  const std::string folder = run.WorkFile(std::string(201 - run.WorkFile("").size(), 'd'));
  ASSERT_EQ(201u, folder.size());
  std::filesystem::create_directory(folder);
  run.ctx().identity.current_directory = folder;
  const std::string fits(255 - 202, 'f');       // a resolved path of 255 characters
  const std::string named(255 - 202 - 9, 'f');  // leaves room for ".0001.tmc"
  // Without kPathNameWorkFiles only the resolved path is measured: 202 + 53 = 255 passes, and one
  // more character is an error, not a missing file.
  EXPECT_EQ(kProbeMissing, ResolveWorkPath(run.ctx(), 0, fits, nullptr));
  EXPECT_EQ(kProbeError, ResolveWorkPath(run.ctx(), 0, fits + "x", nullptr));
  // With work files named, the longest of them must fit too: the path itself has 202 + 45 = 247
  // characters, but ".0001.tmc" brings it to 256. One character less gives exactly 255.
  EXPECT_EQ(kProbeError, ResolveWorkPath(run.ctx(), kPathNameWorkFiles, named + "x", nullptr));
  EXPECT_EQ(kProbeMissing, ResolveWorkPath(run.ctx(), kPathNameWorkFiles, named, nullptr));
  EXPECT_EQ(255u, run.ctx().paths.volume_file.size());
  std::string user = fits + "x";
  // Mode -1 accepts an absent file, so the 0 here comes from the length of 256.
  EXPECT_EQ(0, ResolveUserPath(run.ctx(), &user, nullptr, -1));
}

// The extension is added when the last four characters hold no dot: "ARQ.Z" ends in "RQ.Z" and
// stays, "ARQUIVO.GZIP" ends in "GZIP" and gains ".zip". Mode 1 needs the file to exist; mode -1
// passes an absent file if its folder exists.
TEST(ResolveUserPath, DefaultExtensionAndModes) {
  InProcessRun run;
  WriteFile(run.WorkFile("ARQ.zip"), "z");
  WriteFile(run.WorkFile("ARQ.Z"), "z");
  const struct {
    const char* typed;
    const char* extension;
    int mode;
    const char* resolved;  // relative to the work folder
    int result;
  } cases[] = {
      {"ARQ", ".zip", 1, "ARQ.zip", 1},
      {"ARQ.Z", ".zip", 1, "ARQ.Z", 1},                     // a dot among the last four
      {"ARQUIVO.GZIP", ".zip", -1, "ARQUIVO.GZIP.zip", 1},  // absent, in an existing folder
      {"ARQUIVO.GZIP", ".zip", 1, "ARQUIVO.GZIP.zip", 0},
      {"NOVO", nullptr, -1, "NOVO", 1},
      {"x/NOVO", nullptr, -1, "x/NOVO", 0},  // folder missing
  };
  for (const auto& c : cases) {
    std::string path = c.typed;
    // A marker text: success must leave an earlier result alone, and only a failure replaces it.
    run.ctx().result.SetText("antes");
    EXPECT_EQ(c.result, ResolveUserPath(run.ctx(), &path, c.extension, c.mode)) << c.typed;
    // The caller's string is replaced by the full path even when the call returns 0.
    EXPECT_EQ(run.WorkFile(c.resolved), path) << c.typed;
    const std::string expected_message =
        c.result == 1 ? "antes" : "Arquivo \"" + run.WorkFile(c.resolved) + "\" nao encontrado.";
    EXPECT_EQ(expected_message, run.ctx().result.view()) << c.typed;
  }
}

}  // namespace
}  // namespace vxfer
