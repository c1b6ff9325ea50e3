// The built VXFERCL from a batch script's point of view: exit codes, start-up failures of the
// configuration, usage errors, argument sources, and where the result message and log lines go.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/e2e_helpers.h"
#include "support/install_folder.h"
#include "support/usage_blocks.h"

namespace vxfer::testing {
namespace {

const char* const kLoadFailure = "Erro na carga do arquivo de Configuração.";
const std::string kLoadFailureCp1252 = "Erro na carga do arquivo de Configura\xE7\xE3o.";
const std::string kMinimal = "[Main]\r\nVercfg=1.20.3\r\n";

std::string AfterBanner(const ProcessResult& r) {
  std::string rest;
  EXPECT_TRUE(SplitBanner(r.out, &rest)) << r.out;
  return rest;
}

std::string Block(char letter) { return JoinLines(ExpectedUsageBlocks().at(letter)); }

// ---------------------------------------------------------------- configuration at start-up

TEST(StartUpE2E, ConfigurationThatDoesNotLoadEndsWithExitCode4) {
  const struct {
    const char* name;
    std::string plain;  // enciphered into VXFERWN.CFC
  } cases[] = {
      {"10 bytes", ConfigurationOfSize(10)},
      {"11 bytes", ConfigurationOfSize(11)},
      {"no Vercfg", "[Main]\r\nPorta=7400\r\n"},
      {"empty Vercfg", "[Main]\r\nVercfg=\r\n"},
      {"over 1 MiB", ConfigurationOfSize(1048577)},
      {"line of 256 characters", kMinimal + ";" + std::string(255, 'l') + "\r\n"},
  };
  for (const auto& c : cases) {
    InstallFolder install;
    install.WriteConfiguration(c.plain);
    const ProcessResult r = install.Run({"E", "arq.txt", "-D3010"});
    EXPECT_EQ(4, r.exit_code) << c.name;
    EXPECT_EQ(std::string(kLoadFailure) + "\n", AfterBanner(r)) << c.name;
    EXPECT_EQ(std::vector<std::string>{kLoadFailureCp1252},
              LogTexts(ReadFile(install.File("VXFERCL.LOG"))))
        << c.name;
  }
}

TEST(StartUpE2E, ConfigurationsAtTheLimitsLoad) {
  const struct {
    const char* name;
    std::string plain;
  } cases[] = {
      {"14 bytes", ConfigurationOfSize(14)},
      {"1 MiB", ConfigurationOfSize(1048576)},
      {"line of 255 characters", kMinimal + ";" + std::string(254, 'l') + "\r\n"},
      {"sample", SampleConfiguration()},
  };
  for (const auto& c : cases) {
    InstallFolder install;
    install.WriteConfiguration(c.plain);
    const ProcessResult r = install.Run({"H", "I"});
    EXPECT_EQ(5, r.exit_code) << c.name;
    EXPECT_EQ(Block('I'), AfterBanner(r)) << c.name;
  }
}

TEST(StartUpE2E, MissingFilesEndWithExitCode4) {
  InstallFolder no_configuration(InstallOptions{.keys = true, .configuration = false});
  const ProcessResult a = no_configuration.Run({"V"});
  EXPECT_EQ(4, a.exit_code);
  EXPECT_EQ(std::string(kLoadFailure) + "\n", AfterBanner(a));
  InstallFolder no_keys(InstallOptions{.keys = false, .configuration = true});
  const ProcessResult b = no_keys.Run({"V"});
  EXPECT_EQ(4, b.exit_code);
  EXPECT_EQ(std::string(kLoadFailure) + "\n", AfterBanner(b));
  InstallFolder garbage;
  garbage.WriteEncipheredBytes(std::string(4000, 'g'));  // deciphers to noise without line ends
  EXPECT_EQ(4, garbage.Run({"V"}).exit_code);
}

// ---------------------------------------------------------------- usage errors

TEST(UsageE2E, UsageErrorsShowHowToAskForHelpWithExitCode5) {
  InstallFolder install;
  const std::vector<std::vector<std::string>> cases = {
      {"-Q"},                  // a single token that is not a letter: an argument file
      {"E", "-D", "-d"},       // repeated option
      {"E", "-o", "/O"},
      {"E", "-2"},             // not a letter
      {"A"},                   // not a routine
      {"E", "a", "b", "c"},    // third positional argument
      {"-D3010"},              // an argument file of that name does not exist
      {"-D3010", "-O"},        // no routine letter
      {"E", std::string(256, 'p')},
      {"E", "-O" + std::string(253, 'o')},
  };
  for (const auto& args : cases) {
    const ProcessResult r = install.Run(args);
    EXPECT_EQ(5, r.exit_code) << ::testing::PrintToString(args);
    EXPECT_EQ(Block('H'), AfterBanner(r)) << ::testing::PrintToString(args);
    EXPECT_FALSE(FileExists(install.File("VXFERCL.LOG"))) << "usage errors are not logged";
  }
}

TEST(UsageE2E, TwentyArgumentsAreAcceptedTwentyOneAreNot) {
  InstallFolder install;
  std::vector<std::string> args{"V"};
  for (char c : std::string("ABCDEFGHIJKLNOPRSTU")) args.push_back(std::string("-") + c);
  ASSERT_EQ(20u, args.size());
  // Twenty arguments reach the routine (its identification then fails: exit code 3).
  EXPECT_EQ(3, install.Run(args).exit_code);
  args.push_back("-W");
  const ProcessResult r = install.Run(args);
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ(Block('H'), AfterBanner(r));
}

TEST(UsageE2E, NoArgumentsAndNoTerminalEndsAtOnce) {
  InstallFolder install;
  ProcessOptions options;
  options.stdin_text = "H E\n";  // standard input never answers the prompt
  options.timeout_ms = 10000;
  const ProcessResult r = install.Run({}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ("Informe parâmetros: \n" + Block('H') + "Tecle algo para encerrar.\n", AfterBanner(r));
}

// ---------------------------------------------------------------- argument and value files

TEST(ArgumentsE2E, ArgumentFileHoldsTheArguments) {
  InstallFolder install;
  WriteFile(install.WorkFile("args.txt"), "h \"t\"\r\n");
  const ProcessResult r = install.Run({"args.txt"});
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ(Block('T'), AfterBanner(r));

  WriteFile(install.WorkFile("bad.txt"), "H -D -D\n");
  const ProcessResult bad = install.Run({"bad.txt"});
  EXPECT_EQ(5, bad.exit_code);
  EXPECT_EQ(Block('@'), AfterBanner(bad));  // stopped at the second -D: H shows its own block

  WriteFile(install.WorkFile("unterminated.txt"), "H T");
  const ProcessResult unterminated = install.Run({"unterminated.txt"});
  EXPECT_EQ(5, unterminated.exit_code);
  EXPECT_EQ(Block('H'), AfterBanner(unterminated));

  WriteFile(install.WorkFile("long.txt"), "H " + std::string(509, ' ') + "\n");  // 511
  EXPECT_EQ(Block('H'), AfterBanner(install.Run({"long.txt"})));
  WriteFile(install.WorkFile("fits.txt"), "H" + std::string(509, ' ') + "\n");   // 510
  EXPECT_EQ(Block('@'), AfterBanner(install.Run({"fits.txt"})));
}

TEST(ArgumentsE2E, ArgumentFileLineIsNotSearchedForAnotherFile) {
  InstallFolder install;
  WriteFile(install.WorkFile("outer"), "inner\n");
  WriteFile(install.WorkFile("inner"), "H E\n");
  const ProcessResult r = install.Run({"outer"});
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ(Block('H'), AfterBanner(r));  // "inner" is a token, not a file
}

TEST(ArgumentsE2E, ValueFiles) {
  InstallFolder install;
  WriteFile(install.WorkFile("mensagem.txt"), "resultado.txt\n");
  // -M reads its value from the file: the result message goes to resultado.txt.
  const ProcessResult r = install.Run({"V", "-M:mensagem.txt"});
  EXPECT_EQ(3, r.exit_code);
  EXPECT_TRUE(FileExists(install.WorkFile("resultado.txt")));
  EXPECT_EQ("", AfterBanner(r));

  const ProcessResult missing = install.Run({"V", "-M:nada.txt"});
  EXPECT_EQ(5, missing.exit_code);
  EXPECT_EQ(Block('H'), AfterBanner(missing));

  WriteFile(install.WorkFile("semfim.txt"), "resultado.txt");
  EXPECT_EQ(5, install.Run({"V", "-M:semfim.txt"}).exit_code);
}

// ---------------------------------------------------------------- result message and log

struct Routing {
  const char* name;
  std::vector<std::string> options;
  bool console;                 // the result message on the console
  const char* message_file;     // in the working folder, or null
  const char* log;              // "default", a file in the working folder, or null
};

TEST(OutputE2E, ResultMessageAndLogLineGoWhereTheOptionsSay) {
  const Routing cases[] = {
      {"plain", {}, true, nullptr, "default"},
      {"quiet", {"-Q"}, false, nullptr, "default"},
      {"message file", {"-M"}, false, "AXFERCL.RES", "default"},
      {"named message file", {"-Msaida.res"}, false, "saida.res", "default"},
      {"quiet and message file", {"/q", "-M"}, false, "AXFERCL.RES", "default"},
      {"no log", {"-Z"}, true, nullptr, nullptr},
      {"named log", {"-Zmeu.log"}, true, nullptr, "meu.log"},
      {"log in a missing folder", {"-Znada/meu.log"}, true, nullptr, nullptr},
      {"trace ignores -Z", {"-X", "-Z"}, true, nullptr, "default"},
  };
  for (const Routing& c : cases) {
    InstallFolder install(InstallOptions{.keys = true, .configuration = false});
    std::vector<std::string> args{"V"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = install.Run(args);
    EXPECT_EQ(4, r.exit_code) << c.name;
    const std::string rest = AfterBanner(r);
    EXPECT_EQ(c.console, rest.find(kLoadFailure) != std::string::npos) << c.name;
    if (c.message_file != nullptr) {
      EXPECT_EQ(kLoadFailureCp1252 + "\n", ReadFile(install.WorkFile(c.message_file))) << c.name;
    } else {
      EXPECT_FALSE(FileExists(install.WorkFile("AXFERCL.RES"))) << c.name;
    }
    const std::string default_log = install.File("VXFERCL.LOG");
    if (c.log == nullptr) {
      EXPECT_FALSE(FileExists(default_log)) << c.name;
    } else {
      const std::string path =
          std::string(c.log) == "default" ? default_log : install.WorkFile(c.log);
      EXPECT_EQ(std::vector<std::string>{kLoadFailureCp1252}, LogTexts(ReadFile(path))) << c.name;
      if (path != default_log) {
        EXPECT_FALSE(FileExists(default_log)) << c.name;
      }
    }
  }
}

TEST(OutputE2E, TraceEndsWithTheExitCodeAndAKeyWait) {
  InstallFolder install(InstallOptions{.keys = true, .configuration = false});
  const ProcessResult r = install.Run({"v", "-x"});
  EXPECT_EQ(4, r.exit_code);
  EXPECT_EQ(std::string(kLoadFailure) + "\nRetorno = 4. Tecle algo para encerrar.\n",
            AfterBanner(r));
}

TEST(OutputE2E, LogLinesAccumulateOnePerRun) {
  InstallFolder install(InstallOptions{.keys = true, .configuration = false});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(4, install.Run({"V", "-Q"}).exit_code);
  const std::string log = ReadFile(install.File("VXFERCL.LOG"));
  EXPECT_EQ(std::vector<std::string>(3, kLoadFailureCp1252), LogTexts(log));
  EXPECT_EQ(std::string::npos, log.find('\r'));  // text files end lines with LF here
}

TEST(OutputE2E, QuietStillShowsTheBanner) {
  InstallFolder install;
  const ProcessResult r = install.Run({"-Q", "H"});
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ("", AfterBanner(r));
}

// ---------------------------------------------------------------- development mode

// Development mode needs a configuration path that begins with /DESENV/VXFE: the test makes
// such a folder when it may create /DESENV, and removes what it made. Tests running at the same
// time may remove an empty /DESENV between its creation and the folder's: that is retried.
class DevelopmentE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int attempt = 0; attempt < 5 && !install_; ++attempt) {
      if (::mkdir("/DESENV", 0755) != 0 && errno != EEXIST) GTEST_SKIP() << "cannot create /DESENV";
      try {
        install_ = std::make_unique<InstallFolder>(
            "/DESENV", "VXFE-", InstallOptions{.keys = true, .configuration = false});
      } catch (const std::exception&) {
        if (::access("/DESENV", W_OK) == 0) throw;  // not the race: a real failure
      }
    }
    if (!install_) GTEST_SKIP() << "cannot make a folder in /DESENV";
  }
  void TearDown() override {
    install_.reset();
    ::rmdir("/DESENV");  // only when empty
  }
  std::unique_ptr<InstallFolder> install_;
};

std::string PlainOfSize(std::size_t size) {
  std::string text = "[Main]\r\nVercfg=9.9.9\r\n;";
  text += std::string(size - text.size() - 2, 'p') + "\r\n";
  return text;
}

TEST_F(DevelopmentE2E, PlainConfigurationOver100BytesRegeneratesTheEncipheredOne) {
  const std::string plain = PlainOfSize(101);
  install_->WritePlainConfiguration(plain);
  const ProcessResult r = install_->Run({"C", "-Q"});
  EXPECT_NE(4, r.exit_code) << r.out;  // loaded: the routine was reached
  EXPECT_EQ(EncipherConfiguration(plain), ReadFile(install_->File("VXFERWN.CFC")));
  // Deleted, it is made again by the next run; the plain file is left as it was.
  std::filesystem::remove(install_->File("VXFERWN.CFC"));
  EXPECT_EQ(5, install_->Run({"H"}).exit_code);
  EXPECT_EQ(plain.size(), ReadFile(install_->File("VXFERWN.CFC")).size());
  EXPECT_EQ(plain, ReadFile(install_->File("VXFERWN.CFG")));
}

TEST_F(DevelopmentE2E, PlainConfigurationOf100BytesIsIgnored) {
  install_->WritePlainConfiguration(PlainOfSize(100));
  const ProcessResult r = install_->Run({"C"});
  EXPECT_EQ(4, r.exit_code);  // normal operation: no enciphered file
  EXPECT_FALSE(FileExists(install_->File("VXFERWN.CFC")));
}

TEST(DevelopmentModeE2E, PlainFileOutsideTheDevelopmentFolderIsIgnored) {
  InstallFolder install;  // not under /DESENV
  install.WritePlainConfiguration(PlainOfSize(500));
  const std::string sample = ReadFile(install.File("VXFERWN.CFC"));
  // Identification runs first for C: without a logon it fails before C is looked at.
  EXPECT_EQ(3, install.Run({"C"}).exit_code);
  EXPECT_EQ(sample, ReadFile(install.File("VXFERWN.CFC")));
}

}  // namespace
}  // namespace vxfer::testing
