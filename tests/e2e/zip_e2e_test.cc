// The built VXFERCL running routine Z: zip, list and unzip checked by Info-ZIP, the overwrite
// question answered on a terminal (S, N, time-out) and without one, and missing libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/install_folder.h"
#include "support/pty_runner.h"
#include "support/sample_data.h"
#include "support/zip_oracle.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// An install folder with the zip libraries beside the client (or without them).
class ZipInstall : public InstallFolder {
 public:
  // Copies the libraries into this folder only, so an install made without them stays without them
  // whatever the other tests do.
  explicit ZipInstall(bool with_libraries = true) {
    if (!with_libraries) return;
    for (const char* library : {"libizip_zip.so", "libizip_unz.so"}) {
      fs::copy_file(BuiltBinary(library), File(library));
    }
  }
};

// What the run printed after its banner.
std::string AfterBanner(const ProcessResult& result) {
  std::string rest;
  // ASSERT_TRUE cannot be used in a function that returns a value. When the banner is wrong,
  // SplitBanner leaves rest empty, so a caller's search for a message fails as well.
  EXPECT_TRUE(SplitBanner(result.out, &rest)) << result.out;
  return rest;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ZipE2E, ZipListAndUnzipRoundTrip) {
  ZipInstall install;
  const std::string a = RecordText(150000, 11);
  WriteFile(install.WorkFile("a.txt"), a);
  // The CR LF must come back unchanged after unzipping, which shows that line ends are not
  // converted.
  WriteFile(install.WorkFile("b.txt"), "segundo arquivo\r\n");
  const std::string archive = install.WorkFile("PACOTE.zip");

  // The archive is named without its extension and ends up as PACOTE.zip. The files come as one
  // argument, separated by a semicolon.
  ProcessResult r = install.Run({"Z", "PACOTE", "a.txt;b.txt"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_TRUE(Holds(AfterBanner(r), "Zipado arquivo a.txt;b.txt em " + archive + ".\n"));
  EXPECT_EQ(0, OracleTest(archive));
  const auto entries = OracleList(archive);
  // Fatal, because the entries are indexed right after it.
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("a.txt", entries[0].name);
  EXPECT_EQ(a.size(), entries[0].length);

  // With -R the last argument is the file that receives the entry names, one to a line.
  r = install.Run({"Z", "-R", "PACOTE", "lista.txt"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_TRUE(Holds(AfterBanner(r), "2 Arquivos Relacionados de " + archive + "."));
  EXPECT_EQ("a.txt\nb.txt\n", ReadFile(install.WorkFile("lista.txt")));

  // The target folder has to exist beforehand; the last test of this file shows a missing one
  // being refused.
  fs::create_directory(install.WorkFile("out"));
  // A small routine letter and a slash before the option are accepted like "Z" and "-U".
  r = install.Run({"z", "/u", "PACOTE", "out"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_TRUE(Holds(AfterBanner(r), "2 Arquivos Recuperados de " + archive + "."));
  EXPECT_EQ(a, ReadFile(install.WorkFile("out/a.txt")));
  EXPECT_EQ("segundo arquivo\r\n", ReadFile(install.WorkFile("out/b.txt")));

  // Each result went to the log too.
  const std::vector<std::string> log = LogTexts(ReadFile(install.File("VXFERCL.LOG")));
  // One line for each of the three runs, oldest first, so a later run adds to the log and does not
  // replace it.
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("Zipado arquivo a.txt;b.txt em " + archive + ".", log[0]);
}

TEST(ZipE2E, StoredAndRemovedWithCAndM) {
  ZipInstall install;
  WriteFile(install.WorkFile("data.txt"), RecordText(40000, 12));
  const ProcessResult r = install.Run({"Z", "-C0", "-M", "guardado", "data.txt"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  const auto entries = OracleList(install.WorkFile("guardado.zip"));
  ASSERT_EQ(1u, entries.size());
  // -C0 turns compression off, which the outside tool reports as the method "Stored".
  EXPECT_EQ("Stored", entries[0].method);
  // -M removes the source file once it is in the archive.
  EXPECT_FALSE(FileExists(install.WorkFile("data.txt")));
  // -M also sends the result to the message file instead of the console.
  EXPECT_EQ("Zipado arquivo data.txt em " + install.WorkFile("guardado.zip") + ".\n",
            ReadFile(install.WorkFile("AXFERCL.RES")));
}

TEST(ZipE2E, OverwriteQuestionOnATerminal) {
  struct Case {
    std::string key;  // empty: no answer, the question times out
    int exit_code;
  };
  // Both cases of the S key overwrite, while N and silence leave the archive alone and end with 1.
  const Case cases[] = {{"S", 0}, {"s", 0}, {"N", 1}, {"", 1}};
  for (const Case& c : cases) {
    // Each case gets a fresh folder, since a run that overwrites would change the starting point
    // of the next.
    ZipInstall install;
    WriteFile(install.WorkFile("novo.txt"), "new content");
    WriteFile(install.WorkFile("velho.txt"), "old content");
    // Creates the archive from the old file, so that the run on the terminal finds it there and
    // has to ask.
    ASSERT_EQ(0, install.Run({"Z", "ARQ", "velho.txt"}).exit_code);
    const std::string before = ReadFile(install.WorkFile("ARQ.zip"));

    auto pty = PtyProcess::Start(install.exe(), {"Z", "ARQ", "novo.txt"}, install.work_dir());
    const std::string question =
        "Arquivo " + install.WorkFile("ARQ.zip") + " já existente. Grava em cima [SN]? ";
    ASSERT_TRUE(pty->WaitFor(question)) << pty->output();
    if (!c.key.empty()) pty->Send(c.key);
    // The wait must outlast the question's own time-out, which the case without a key runs into.
    EXPECT_EQ(c.exit_code, pty->Wait(15000)) << c.key << pty->output();
    const auto entries = OracleList(install.WorkFile("ARQ.zip"));
    if (c.exit_code == 0) {
      ASSERT_EQ(1u, entries.size());
      EXPECT_EQ("novo.txt", entries[0].name);  // replaced, not added to
    } else {
      EXPECT_TRUE(Holds(pty->output(), "Nada Feito.")) << pty->output();
      // The whole file is compared, so even a rewrite with the same entries but other bytes would
      // be noticed.
      EXPECT_EQ(before, ReadFile(install.WorkFile("ARQ.zip")));
    }
  }
}

TEST(ZipE2E, WithoutATerminalNothingIsOverwritten) {
  ZipInstall install;
  WriteFile(install.WorkFile("a.txt"), "a");
  ASSERT_EQ(0, install.Run({"Z", "ARQ", "a.txt"}).exit_code);
  // The same command again now meets the archive it made. With nobody to ask, the answer counts as
  // no.
  const ProcessResult r = install.Run({"Z", "ARQ", "a.txt"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_TRUE(Holds(AfterBanner(r), "Nada Feito.\n")) << r.out;
}

TEST(ZipE2E, MissingLibrariesAndRefusals) {
  ZipInstall install(/*with_libraries=*/false);
  WriteFile(install.WorkFile("a.txt"), "a");
  // The archive comes from the outside tool because this client cannot zip without its libraries.
  // It lets the unzip case get as far as the missing library.
  ASSERT_EQ(0, OracleZip(install.work_dir(), "", install.WorkFile("feito.zip"), {"a.txt"}));
  fs::create_directory(install.WorkFile("out"));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  // The first two rows fail with 2 on the missing libraries, with code 3 for zip and 1 for unzip.
  // The other three must end with 3 although the libraries are missing too, so wrong arguments are
  // reported ahead of them.
  const Case cases[] = {
      {{"Z", "novo", "a.txt"}, 2, "Erro código 3 na chamada ao Zip"},
      {{"Z", "-U", "feito", "out"}, 2, "Erro código 1 na chamada ao Zip"},
      {{"Z", "-U", "-R", "feito"}, 3, "Mais de uma opção especificada."},
      {{"Z", "novo"}, 3, "Arquivos não especificados."},
      {{"Z", "-U", "feito", "nada"}, 3, "Pasta inválida ou inexistente."},
  };
  for (const Case& c : cases) {
    const ProcessResult r = install.Run(c.args);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.message << r.out;
    EXPECT_TRUE(Holds(AfterBanner(r), c.message + "\n")) << r.out;
  }
}

}  // namespace
}  // namespace vxfer::testing
