// Routine I in-process: registration under the program's key, the registry errors, the log
// reset of -L and -V, and the refusal of both together.
#include "local/install_routine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "run/exit_codes.h"
#include "support/in_process_run.h"
#include "support/temp_dir.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kTransformText = "RSA-1024 0123456789abcdef";

// The log line of -L or -V for this program and version, with `word` in front.
std::string LogLine(const char* word) {
  char text[128];
  std::snprintf(text, sizeof text, "%s do log do VXFERCL - versão 2.4.0.1"_cp, word);
  return text;
}

class InstallRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_folder_ = exe_.File("registry/Software/Quorvel do Tamar/VXFERCL");
    WriteFile(log_, "01/01/2026 10:00:00 an old line\n");
  }

  void MakeKey() { fs::create_directories(key_folder_); }

  struct Outcome {
    int exit_code;
    std::string message;
  };
  Outcome Run(const std::vector<std::pair<char, std::string>>& options) {
    run_ = std::make_unique<testing::InProcessRun>(
        testing::LocalRoutineSetup(cur_.path(), exe_.path()));
    RunContext& ctx = run_->ctx();
    ctx.options.routine_letter = 'I';
    ctx.output.SetLogFile(log_);
    std::strncpy(ctx.transform.text.data(), kTransformText, ctx.transform.text.size() - 1);
    for (const auto& [letter, value] : options) run_->Give(letter, value);
    const int code = RunInstall(ctx);
    return {code, std::string(ctx.result.view())};
  }

  testing::TempDir exe_;  // the executable's folder, with the registry folder
  testing::TempDir cur_;
  std::string key_folder_;
  std::string log_ = exe_.File("VXFERCL.LOG");
  std::unique_ptr<testing::InProcessRun> run_;
};

TEST_F(InstallRoutineTest, RegistersTheTransformTextUnderTheProgramKey) {
  MakeKey();
  const Outcome o = Run({});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("Registrado o programa VXFERCL.", o.message);
  EXPECT_EQ(kTransformText, ReadFile(key_folder_ + "/Programa"));  // no NUL stored
  EXPECT_TRUE(FileExists(log_));                                   // the log is not touched

  // -R alone does the same, and a second registration replaces the value.
  WriteFile(key_folder_ + "/Programa", "an older, longer registered text");
  EXPECT_EQ(kExitSuccess, Run({{'R', ""}}).exit_code);
  EXPECT_EQ(kTransformText, ReadFile(key_folder_ + "/Programa"));
}

TEST_F(InstallRoutineTest, RegistryErrorsCarryTheSystemErrorNumber) {
  struct Case {
    const char* what;
    void (*prepare)(const std::string& key_folder);
    std::string message;
  };
  const Case cases[] = {
      {"no key", [](const std::string&) {}, "Erro 2 na abertura da Registry."},
      {"the key is a file",
       [](const std::string& key) {
         fs::create_directories(fs::path(key).parent_path());
         WriteFile(key, "");
       },
       "Erro 20 na abertura da Registry."},
      {"the value is a folder",
       [](const std::string& key) { fs::create_directories(key + "/Programa/inner"); },
       "Erro 21 na gravação da Registry."_cp},
  };
  for (const Case& c : cases) {
    fs::remove_all(exe_.File("registry"));
    c.prepare(key_folder_);
    const Outcome o = Run({});
    EXPECT_EQ(kExitFailure, o.exit_code) << c.what;
    EXPECT_EQ(c.message, o.message) << c.what;
  }
}

TEST_F(InstallRoutineTest, LogResetWithoutRegistration) {
  struct Case {
    char option;
    const char* word;
  };
  const Case cases[] = {{'L', "Inicialização"_cp}, {'V', "Instalação"_cp}};
  for (const Case& c : cases) {
    WriteFile(log_, "old\n");
    const Outcome o = Run({{c.option, ""}});
    EXPECT_EQ(kExitSuccess, o.exit_code) << c.option;
    EXPECT_EQ(LogLine(c.word), o.message);
    EXPECT_FALSE(FileExists(log_)) << c.option;  // the entry writes the message as its first line
    EXPECT_FALSE(FileExists(exe_.File("registry"))) << c.option;
  }
  // A missing log is no error.
  EXPECT_EQ(kExitSuccess, Run({{'L', ""}}).exit_code);
}

TEST_F(InstallRoutineTest, LogLinkedFromTheProgramFolderIsEmptiedAndTheLinkKept) {
  // A packaged install: the program folder holds a link to the log in a folder of its own.
  testing::TempDir log_folder;
  const std::string target = log_folder.File("VXFERCL.LOG");
  WriteFile(target, "01/01/2026 10:00:00 an old line\n");
  fs::remove(log_);
  fs::create_symlink(target, log_);
  const Outcome o = Run({{'L', ""}});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_TRUE(fs::is_symlink(log_));
  EXPECT_EQ("", ReadFile(target));
  // The same link's target missing: nothing to empty, no error.
  fs::remove(target);
  EXPECT_EQ(kExitSuccess, Run({{'V', ""}}).exit_code);
  EXPECT_TRUE(fs::is_symlink(log_));
  EXPECT_FALSE(FileExists(target));
}

TEST_F(InstallRoutineTest, LogLinkNamedByZOutsideTheProgramFolderIsRemovedNotFollowed) {
  testing::TempDir elsewhere;
  const std::string target = elsewhere.File("precious.txt");
  WriteFile(target, "keep me\n");
  const std::string link = cur_.File("other.log");
  fs::create_symlink(target, link);
  run_ =
      std::make_unique<testing::InProcessRun>(testing::LocalRoutineSetup(cur_.path(), exe_.path()));
  RunContext& ctx = run_->ctx();
  ctx.options.routine_letter = 'I';
  ctx.output.SetLogFile(link);  // -Z with a value
  run_->Give('L', "");
  EXPECT_EQ(kExitSuccess, RunInstall(ctx));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ("keep me\n", ReadFile(target));
}

TEST_F(InstallRoutineTest, LogResetThenRegistrationWithR) {
  MakeKey();
  const Outcome o = Run({{'V', ""}, {'R', ""}});
  EXPECT_EQ(kExitSuccess, o.exit_code);
  EXPECT_EQ("Registrado o programa VXFERCL.", o.message);
  // The old log is gone; the new one starts with the install line, time-stamped.
  const std::string log = ReadFile(log_);
  const std::string line = LogLine("Instalação"_cp) + "\n";
  ASSERT_EQ(20 + line.size(), log.size()) << log;
  EXPECT_EQ(line, log.substr(20));
  EXPECT_EQ(' ', log[19]);
  EXPECT_EQ(kTransformText, ReadFile(key_folder_ + "/Programa"));
}

TEST_F(InstallRoutineTest, OnlyOneOfLAndV) {
  MakeKey();
  const std::vector<std::pair<char, std::string>> refused[] = {
      {{'L', ""}, {'V', ""}},
      {{'L', "5"}},   // a value of digits
      {{'V', "AB"}},  // a non-digit after the first character
      {{'L', ""}, {'V', ""}, {'R', ""}},
  };
  for (const auto& options : refused) {
    const Outcome o = Run(options);
    EXPECT_EQ(kExitRefused, o.exit_code);
    EXPECT_EQ("Deve ser escolhida a opção L ou V"_cp, o.message);
    EXPECT_TRUE(FileExists(log_));
    EXPECT_FALSE(FileExists(key_folder_ + "/Programa"));
  }
  // One character of value is still the plain option.
  EXPECT_EQ(kExitSuccess, Run({{'L', "X"}}).exit_code);
  EXPECT_FALSE(FileExists(log_));
}

TEST_F(InstallRoutineTest, LogNamedByZIsTheOneDeleted) {
  const std::string other = cur_.File("other.log");
  WriteFile(other, "other log\n");
  run_ =
      std::make_unique<testing::InProcessRun>(testing::LocalRoutineSetup(cur_.path(), exe_.path()));
  RunContext& ctx = run_->ctx();
  ctx.output.SetLogFile(other);  // what the entry does with -Z and a usable value
  run_->Give('Z', other);
  run_->Give('L');
  EXPECT_EQ(kExitSuccess, RunInstall(ctx));
  EXPECT_FALSE(FileExists(other));
  EXPECT_TRUE(FileExists(log_));
}

TEST(Registry, KeysAreOpenedNeverMade) {
  testing::TempDir root;
  platform::RegistryKey key;
  EXPECT_EQ(ENOENT, key.OpenForSetValue(root.path(), "Software\\Missing"));
  EXPECT_FALSE(fs::exists(root.File("Software")));
  EXPECT_EQ(EINVAL, key.OpenForSetValue(root.path(), "Software\\..\\Escape"));
  EXPECT_EQ(EINVAL, key.OpenForSetValue(root.path(), ""));
  EXPECT_EQ(EBADF, key.SetStringValue("Programa", "x"));

  fs::create_directories(root.File("Software/Company"));
  ASSERT_EQ(0, key.OpenForSetValue(root.path(), "Software\\Company"));
  EXPECT_EQ(0, key.SetStringValue("Programa", "texto"));
  EXPECT_EQ("texto", ReadFile(root.File("Software/Company/Programa")));
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
    EXPECT_EQ(EINVAL, key.SetStringValue(bad, "x")) << bad;
  }
  // Only the value file is left: no temporary files.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(root.File("Software/Company")),
                             fs::directory_iterator()));
}

}  // namespace
}  // namespace vxfer
