// The entry in-process: help selection, dispatch by letter and class, ending, identity limits,
// development-mode detection.
#include "app/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ending.h"
#include "app/help.h"
#include "app/start_up.h"
#include "run/exit_codes.h"
#include "run/run_context.h"
#include "support/in_process_run.h"
#include "support/install_folder.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::InProcessRun;
using testing::ReadFile;
using testing::WriteFile;

// ---------------------------------------------------------------- help

TEST(ChooseHelpBlock, ByRoutineLetterAndFirstPositional) {
  // For routine H the first character of the first positional picks the block, in either case, so
  // "Rx" gives R. An empty word, a letter without a block and H itself fall back to '@'. For a
  // routine other than H the positionals do not count and the answer is block H.
  const struct {
    char letter;
    int positional_count;
    const char* first;
    char block;
  } cases[] = {
      {'H', 0, "", '@'},  {'H', 1, "e", 'E'}, {'H', 1, "Rx", 'R'}, {'H', 1, "H", '@'},
      {'H', 1, "X", '@'}, {'H', 1, "C", 'C'}, {'H', 1, "1", '@'},  {'H', 1, "", '@'},
      {'H', 1, "z", 'Z'}, {'E', 1, "R", 'H'}, {'@', 0, "", 'H'},   {'L', 0, "", 'H'},
  };
  for (const auto& c : cases) {
    OptionTable options;
    options.routine_letter = c.letter;
    options.positional_count = c.positional_count;
    options.first_positional = c.first;
    EXPECT_EQ(c.block, ChooseHelpBlock(options)) << c.letter << " " << c.first;
  }
}

// Counts line ends, so a last line without one is not counted.
int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ShowHelp, PrintsOneBlockWithItsArrowHeader) {
  InProcessRun run;
  run.ctx().options.routine_letter = 'E';  // not H: the block that explains how to ask for help
  ShowHelp(run.ctx());
  const std::string out = run.Console();
  EXPECT_EQ(13, CountLines(out));
  // Position 0 means that the output begins with this text, with nothing printed ahead of it.
  EXPECT_EQ(0u, out.find("-> Para melhores explicações sobre rotinas:\n-> VXFERCL H rt\n\n"));
  // Help goes to the console alone and does not create the log.
  EXPECT_FALSE(FileExists(run.ctx().output.log_file()));
}

TEST(ShowHelp, NothingForCOrWhenQuiet) {
  InProcessRun c;
  c.ctx().options.routine_letter = 'H';
  c.ctx().options.positional_count = 1;
  // C is a letter that ChooseHelpBlock accepts, yet the usage texts have no block for it, so
  // nothing is printed.
  c.ctx().options.first_positional = "C";
  ShowHelp(c.ctx());
  EXPECT_EQ("", c.Console());
  InProcessRun quiet;
  quiet.ctx().output.SetQuiet(true);
  ShowHelp(quiet.ctx());
  EXPECT_EQ("", quiet.Console());
}

TEST(UsageTexts, TableOfTenBlocks) {
  std::string letters;
  for (const char* text : UsageTexts()) {
    // A text that starts with '[' opens a block, and its second character is the letter of that
    // block.
    if (text[0] == '[') letters += text[1];
  }
  // The total covers the texts of all blocks, so adding or removing one help line changes it.
  EXPECT_EQ(138u, UsageTexts().size());
  EXPECT_EQ("@HERLIVDTZ", letters);
}

// ---------------------------------------------------------------- dispatch

// What the fake routines saw.
struct Calls {
  // Kept in the order of the calls, so a test can tell that identification came before the
  // routine.
  std::vector<std::string> log;
  // Nonzero lets the dispatch go on to the routine; 0 refuses the operator.
  int identify_result = 1;
  int routine_result = 0;
};
// The fakes are plain functions and hold no state, so they reach the record of the running test
// through this pointer. It must be set before a fake is called.
Calls* g_calls = nullptr;

// The mode goes into the log because it depends on the routine: 1 for L, 2 for the others that
// identify.
int FakeIdentify(RunContext&, int mode) {
  g_calls->log.push_back("identify" + std::to_string(mode));
  return g_calls->identify_result;
}
// Logs the letter as it stands at the time of the call, so a change made during identification
// shows. The result text is what the whole run below looks for on the console and in the log.
int FakeServer(RunContext& ctx) {
  g_calls->log.push_back(std::string("server") + ctx.options.routine_letter);
  ctx.result.SetText("servidor");
  return g_calls->routine_result;
}
int FakeInstall(RunContext&) {
  g_calls->log.push_back("install");
  return g_calls->routine_result;
}
int FakeZip(RunContext&) {
  g_calls->log.push_back("zip");
  return g_calls->routine_result;
}
// The entries go by position: identify, server, install, zip. The last three have the same
// signature, so two of them swapped would still compile.
constexpr RoutineTable kFakes{FakeIdentify, FakeServer, FakeInstall, FakeZip};

TEST(Dispatch, ByLetterAndClass) {
  // H and '@' end in help without calling anything, and Z runs without identification. The other
  // letters identify first, and a 0 from that ends the run as refused before the routine. A
  // routine that returns 5 ends as a usage error with help. C calls no routine: it succeeds in
  // development mode and is a usage error otherwise.
  const struct {
    char letter;
    // Whether the arguments were read to their end. When false, not even identification is called.
    bool complete;
    bool development;
    int identify_result;
    int routine_result;
    std::vector<std::string> calls;
    int exit_code;
    bool help;
  } cases[] = {
      {'H', true, false, 1, 0, {}, kExitUsage, true},
      {'@', true, false, 1, 0, {}, kExitUsage, true},
      {'E', false, false, 1, 0, {}, kExitUsage, true},  // arguments stopped early
      {'Z', true, false, 1, 2, {"zip"}, 2, false},      // Z needs no identification
      {'Z', true, false, 1, 5, {"zip"}, kExitUsage, true},
      {'L', true, false, 1, 0, {"identify1", "serverL"}, 0, false},
      {'E', true, false, 1, 1, {"identify2", "serverE"}, 1, false},
      {'V', true, false, 0, 0, {"identify2"}, kExitRefused, false},
      {'I', true, false, 1, 2, {"identify2", "install"}, 2, false},
      {'R', true, false, 1, 5, {"identify2", "serverR"}, kExitUsage, true},
      {'C', true, true, 1, 0, {"identify2"}, 0, false},
      {'C', true, false, 1, 0, {"identify2"}, kExitUsage, true},
      {'C', true, true, 0, 0, {"identify2"}, kExitRefused, false},
  };
  for (const auto& c : cases) {
    InProcessRun run;
    Calls calls;
    calls.identify_result = c.identify_result;
    calls.routine_result = c.routine_result;
    g_calls = &calls;
    run.ctx().options.routine_letter = c.letter;
    // Set by hand, as no arguments are parsed here; the dispatch needs the class besides the
    // letter.
    run.ctx().options.routine_class = RoutineClassOf(c.letter);
    if (c.development) run.ctx().run_flags |= kFlagDevelopment;
    const DispatchResult result = Dispatch(run.ctx(), c.complete, kFakes);
    EXPECT_EQ(c.calls, calls.log) << c.letter;
    EXPECT_EQ(c.exit_code, result.exit_code) << c.letter;
    EXPECT_EQ(c.help, result.help_shown) << c.letter;
    // Help after a usage error of a routine explains how to ask for help (block H).
    if (c.help && c.letter != 'H' && c.letter != '@') {
      EXPECT_EQ(0u, run.Console().find("-> Para melhores")) << c.letter;
    }
    // calls lives for one round of the loop, so the pointer is cleared before it goes out of
    // scope.
    g_calls = nullptr;
  }
}

TEST(Dispatch, PasswordChangeStillRunsTheServerRoutine) {
  InProcessRun run;
  Calls calls;
  g_calls = &calls;
  run.ctx().options.routine_letter = 'L';
  // The class stays that of the server routines while identification changes the letter to '@'.
  // The routine must still run by its class, although '@' before identification would have led to
  // help.
  run.ctx().options.routine_class = kClassServer;
  RoutineTable fakes = kFakes;
  // The lambda captures nothing, so it can stand where a plain function is expected; it reaches
  // the log through g_calls.
  fakes.identify = [](RunContext& ctx, int mode) {
    g_calls->log.push_back("identify" + std::to_string(mode));
    ctx.options.routine_letter = '@';  // a password change is prepared
    return 1;
  };
  EXPECT_EQ(0, Dispatch(run.ctx(), true, fakes).exit_code);
  EXPECT_EQ((std::vector<std::string>{"identify1", "server@"}), calls.log);
  g_calls = nullptr;
}

// ---------------------------------------------------------------- ending

TEST(ElapsedMilliseconds, FieldByFieldWithOneMidnight) {
  using platform::UtcTime;
  // A borrow must pass from field to field: from 0.500 to 2.499 seconds is 2 seconds less 1
  // millisecond, or 1999. From 23:00 to 01:00 on the first of the next month is two hours,
  // 7200000, so the change of month must not disturb the result.
  const struct {
    UtcTime start;
    UtcTime end;
    long ms;
  } cases[] = {
      {{2024, 1, 1, 10, 0, 0, 0}, {2024, 1, 1, 10, 0, 1, 999}, 1999},
      {{2024, 1, 1, 10, 0, 0, 500}, {2024, 1, 1, 10, 0, 2, 499}, 1999},
      {{2024, 1, 1, 10, 59, 59, 900}, {2024, 1, 1, 11, 0, 0, 100}, 200},
      {{2024, 1, 1, 23, 59, 59, 0}, {2024, 1, 2, 0, 0, 1, 0}, 2000},    // across midnight
      {{2024, 1, 31, 23, 0, 0, 0}, {2024, 2, 1, 1, 0, 0, 0}, 7200000},  // and a new month
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, ElapsedMilliseconds(c.start, c.end));
}

TEST(ElapsedLine, PluralFrom2000Milliseconds) {
  EXPECT_EQ(">> Processado em 0.007 segundo.", ElapsedLine(7));
  EXPECT_EQ(">> Processado em 1.999 segundo.", ElapsedLine(1999));
  EXPECT_EQ(">> Processado em 2.000 segundos.", ElapsedLine(2000));
  // The milliseconds are split into whole seconds and a remainder of three digits: 125040 gives
  // 125 and 040, and the leading zero has to stay.
  EXPECT_EQ(">> Processado em 125.040 segundos.", ElapsedLine(125040));
  EXPECT_EQ(">> Processado em 0.000 segundo.", ElapsedLine(-30));  // a clock set back
}

TEST(EndRun, ResultMessageElapsedTimeAndClosingWait) {
  // The elapsed time appears only when a routine ended with 0. The result message follows a
  // routine that ended, whether it succeeded or not, except for C, and is left out after help. The
  // trace and prompted flags each add the closing wait, and trace also puts the exit code in its
  // text.
  const struct {
    const char* name;
    char letter;
    int exit_code;
    EndingKind kind;
    std::uint32_t flags;
    bool elapsed;
    bool result;
    // Null when the run must end without asking for a key.
    const char* wait;
  } cases[] = {
      {"success", 'E', 0, EndingKind::kRoutineEnded, 0, true, true, nullptr},
      {"failure", 'E', 2, EndingKind::kRoutineEnded, 0, false, true, nullptr},
      {"C succeeded", 'C', 0, EndingKind::kRoutineEnded, 0, true, false, nullptr},
      {"help shown", 'E', 5, EndingKind::kHelpShown, 0, false, false, nullptr},
      {"trace", 'V', 3, EndingKind::kRoutineEnded, kFlagTrace, false, true,
       "Retorno = 3. Tecle algo para encerrar.\n"},
      {"prompted", 'E', 5, EndingKind::kHelpShown, kFlagPrompted, false, false,
       "Tecle algo para encerrar.\n"},
      {"trace and prompted", 'H', 5, EndingKind::kHelpShown, kFlagTrace | kFlagPrompted, false,
       false, "Retorno = 5. Tecle algo para encerrar.\n"},
  };
  for (const auto& c : cases) {
    InProcessRun run;
    run.ctx().options.routine_letter = c.letter;
    run.ctx().run_flags = c.flags;
    // Starting the clock here keeps the elapsed time under a second, which the search for "0."
    // below relies on.
    run.ctx().start_time = platform::NowUtc();
    run.ctx().result.SetText("Mensagem final.");
    // One key is ready for the cases that wait at the end.
    run.keyboard().keys = {'k'};
    // EndRun hands back the exit code it was given, so the caller can return it directly.
    EXPECT_EQ(c.exit_code, EndRun(run.ctx(), c.exit_code, c.kind)) << c.name;
    const std::string out = run.Console();
    EXPECT_EQ(c.elapsed, out.find(">> Processado em 0.") != std::string::npos) << c.name;
    EXPECT_EQ(c.result, out.find("Mensagem final.\n") != std::string::npos) << c.name;
    // The log exists exactly where the result message was shown; the elapsed time alone, as after
    // C, does not create it.
    EXPECT_EQ(c.result, FileExists(run.ctx().output.log_file())) << c.name;
    if (c.wait != nullptr) {
      EXPECT_NE(std::string::npos, out.find(c.wait)) << c.name;
      // Exactly one key is asked for, with -1 as its timeout.
      EXPECT_EQ(std::vector<int>{-1}, run.keyboard().key_timeouts) << c.name;
    } else {
      // Without either flag no key is asked for, so an unattended run does not stop here.
      EXPECT_TRUE(run.keyboard().key_timeouts.empty()) << c.name;
    }
  }
}

TEST(EndRun, HelpAfterAFailedStartUpForRoutineH) {
  InProcessRun run;
  run.ctx().options.routine_letter = 'H';
  run.ctx().result.SetText("Erro na carga do arquivo de Configuração."_cp);
  // The run counts as an ended routine, not as help shown, yet for letter H the general help takes
  // the place of the error message. The exit code still reports the failed start-up.
  EXPECT_EQ(kExitStartup, EndRun(run.ctx(), kExitStartup, EndingKind::kRoutineEnded));
  EXPECT_EQ(0u, run.Console().find("-> Chamada padrão:"));
  EXPECT_EQ(std::string::npos, run.Console().find("Erro na carga"));
}

// ---------------------------------------------------------------- identity and start-up

TEST(EstablishIdentity, WorkFileNamesFromTheBaseName) {
  InProcessRun run;
  // An empty string means success; other text is the reason for a refusal.
  ASSERT_EQ("", EstablishIdentity(run.ctx(), "/opt/vx/VXFERCL.EXE"));
  const ProgramIdentity& id = run.ctx().identity;
  EXPECT_EQ("/opt/vx", id.exe_directory);
  EXPECT_EQ("VXFERCL", id.base_name);
  // The program name with its first letter replaced by A; the names of the work files are built
  // from it.
  EXPECT_EQ("AXFERCL", id.a_name);
  EXPECT_EQ(VXFER_VERSION_TEXT, id.version);
  const std::string cur = id.current_directory;
  const WorkPaths& p = run.ctx().paths;
  // The configuration and the log stand beside the executable, while the work files below go to
  // the current directory. The configuration has a fixed name, but the log takes the base name of
  // the program.
  EXPECT_EQ("/opt/vx/VXFERWN.CFG", p.config);
  EXPECT_EQ("/opt/vx/VXFERCL.LOG", run.ctx().output.log_file());
  EXPECT_EQ(cur + "/AXFE0001.TMC", p.volume_file);
  // The index of the volume number within the path: the last eight characters are 0001.TMC, so the
  // digits start there and can be replaced in place.
  EXPECT_EQ(p.volume_file.size() - 8, p.volume_digits);
  EXPECT_EQ(cur + "/AXFERCL.TMP", p.volume_copy);
  EXPECT_EQ(cur + "/AXFERCL.TMZ", p.compressed_file);
  EXPECT_EQ(cur + "/AXFERCL.NUM", p.protocol_file);
  EXPECT_EQ(cur + "/AXFERCL.RES", run.ctx().output.message_file());
}

TEST(EstablishIdentity, RefusesWhatExceedsItsWidths) {
  // 201 characters with the slash. A further slash, 41 letters and /VXFERWN.CFG, which has 12,
  // make 255, the longest configuration path accepted; 42 letters make 256. In the last row the
  // executable path itself has 255 characters, one over its limit.
  const std::string dir = "/" + std::string(200, 'd');
  const struct {
    std::string exe;
    bool refused;
  } cases[] = {
      {"/x/ABCDEFGHIJK", false},  // base name of 11
      {"/x/ABCDEFGHIJKL", true},  // 12
      {"/x/ABCDEFGHIJKL.EXE", true},
      {dir + "/" + std::string(41, 'v') + "/VXFERCL", false},  // configuration path of 255
      {dir + "/" + std::string(42, 'v') + "/VXFERCL", true},   // 256
      {"/" + std::string(250, 'd') + "/VXF", true},            // executable path over 254
  };
  for (const auto& c : cases) {
    InProcessRun run;
    EXPECT_EQ(c.refused, !EstablishIdentity(run.ctx(), c.exe.c_str()).empty()) << c.exe.size();
  }
}

TEST(DevelopmentMode, PrefixComparedFromTheFirstCharacter) {
  // The prefix is /DESENV/VXFE in capitals or small letters, and more text may follow it directly,
  // as in VXFERCL. /DESENV/VXF/ differs from it at the last character.
  const struct {
    const char* path;
    bool development;
  } cases[] = {
      {"/DESENV/VXFERCL/VXFERWN.CFG", true},
      {"/desenv/vxfe/VXFERWN.CFG", true},
      {"/DESENV/VXFE", true},
      {"/DESENV/VXF/VXFERWN.CFG", false},
      {"/tmp/x/DESENV/VXFERCL/VXFERWN.CFG", false},  // not from the first character
      {"DESENV/VXFERCL/VXFERWN.CFG", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.development, HasDevelopmentPrefix(c.path)) << c.path;
}

TEST(DevelopmentMode, NeedsThePrefixAndAPlainFileOver100Bytes) {
  InProcessRun run;
  // Outside /DESENV/VXFE... a large plain file never starts development mode.
  WriteFile(run.BinFile("VXFERWN.CFG"), std::string(500, ';'));
  EXPECT_FALSE(DetectDevelopmentMode(run.BinFile("VXFERWN.CFG")));
  // Here the prefix is right but there is no file, so the prefix alone is not enough.
  EXPECT_FALSE(DetectDevelopmentMode("/DESENV/VXFE-missing-folder/VXFERWN.CFG"));
}

// ---------------------------------------------------------------- whole runs in-process

TEST(RunEntry, SuccessfulRoutineShowsElapsedTimeAndLogsTheResult) {
  InProcessRun run;
  // The configuration is stored enciphered, under the ending .CFC, beside the program. Its version
  // is checked near the end of the test, which shows that it was read.
  WriteFile(run.BinFile("VXFERWN.CFC"),
            testing::EncipherConfiguration(testing::SampleConfiguration()));
  Calls calls;
  g_calls = &calls;
  EntryEnvironment env;
  // A named string, so that the characters behind exe.c_str() stay in place until RunEntry
  // returns.
  const std::string exe = run.BinFile("VXFERCL");
  env.exe_path = exe.c_str();
  env.routines = kFakes;
  // The routine is typed in lower case and must reach the fake as T.
  const char* argv[] = {"VXFERCL", "t", "-C"};
  EXPECT_EQ(0, RunEntry(run.ctx(), 3, argv, env));
  g_calls = nullptr;
  EXPECT_EQ((std::vector<std::string>{"identify2", "serverT"}), calls.log);
  const std::string out = run.Console();
  // The banner opens the output, then comes the elapsed time, and the result message follows
  // directly after it.
  EXPECT_EQ(0u, out.find("\nVXFERCL - Versão " VXFER_VERSION_TEXT " - "));
  EXPECT_NE(std::string::npos, out.find("\n>> Processado em 0."));
  EXPECT_NE(std::string::npos, out.find("segundo.\nservidor\n"));
  // In the log the message does not start its line: a blank and other text come before it.
  EXPECT_NE(std::string::npos, ReadFile(run.BinFile("VXFERCL.LOG")).find(" servidor\n"));
  EXPECT_EQ("1.20.3", run.ctx().config.version);
  // Built from a plain pointer, so the text must be 41 zeros followed by a terminator.
  EXPECT_EQ(std::string(41, '0'), std::string(run.ctx().transfer.resume_base_text.data()));
  EXPECT_FALSE(run.ctx().transform.text[0] == '\0');  // the transform was opened with the keys
}

TEST(RunEntry, IdentityTooLongEndsBeforeTheBanner) {
  InProcessRun run;
  EntryEnvironment env;
  // 269 characters, beyond the 254 allowed. The refusal comes so early that even routine H, which
  // shows help after other failed start-ups, prints nothing.
  const std::string exe = "/" + std::string(260, 'd') + "/VXFERCL";
  env.exe_path = exe.c_str();
  env.routines = kFakes;
  const char* argv[] = {"VXFERCL", "H"};
  EXPECT_EQ(kExitStartup, RunEntry(run.ctx(), 2, argv, env));
  EXPECT_EQ("", run.Console());
}

}  // namespace
}  // namespace vxfer
