// Console, log and message-file output; status lines; questions answered from the keyboard.
#include "run/output.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>

#include "support/in_process_run.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::InProcessRun;
using testing::ReadFile;

// Exercises the output object of an in-process run and compares what reaches the console, the log
// and the message file. Messages go in as Windows-1252 and the captured console text is UTF-8.
// Keyboard answers come from scripted queues of keys and lines, and the keyboard double also
// records the waits and line limits asked of it. The output object remembers an overwritable line
// until the next write, so the order of calls within a test matters. Every test, and every pass of
// a case loop, starts a fresh run to keep flags and files apart.
TEST(WriteMessage, RoutingByModeAndRunFlags) {
  const struct {
    const char* name;
    bool quiet;           // -Q
    bool result_to_file;  // -M
    bool log_off;         // -Z without a usable value
    // Decides the routes together with the flags: kMsgFinal also logs, while kMsgResult does not.
    // Quiet silences the console but leaves the log and the message file alone.
    int mode;
    bool console;
    bool log;
    bool message_file;
  } cases[] = {
      {"console", false, false, false, kMsgConsole, true, false, false},
      {"logged", false, false, false, kMsgLog, true, true, false},
      {"result", false, false, false, kMsgFinal, true, true, false},
      {"result to file", false, true, false, kMsgFinal, false, true, true},
      {"quiet result", true, false, false, kMsgFinal, false, true, false},
      {"quiet result to file", true, true, false, kMsgFinal, false, true, true},
      {"no log", false, false, true, kMsgFinal, true, false, false},
      {"quiet console", true, false, false, kMsgConsole, false, false, false},
      {"result without log bit", false, true, false, kMsgResult, false, false, true},
  };
  for (const auto& c : cases) {
    // A new run each time, because a file left by an earlier case would make the existence checks
    // below pass wrongly.
    InProcessRun run;
    run.ctx().output.SetQuiet(c.quiet);
    run.ctx().output.SetResultToFile(c.result_to_file);
    if (c.log_off) run.ctx().output.TurnLogOff();
    run.ctx().output.WriteMessage(c.mode, "Operação concluída."_cp);
    EXPECT_EQ(c.console ? "Operação concluída.\n" : "", run.Console()) << c.name;
    // The existence of the file is enough as evidence, since it is created only when something is
    // written to it.
    EXPECT_EQ(c.log, FileExists(run.ctx().output.log_file())) << c.name;
    EXPECT_EQ(c.message_file, FileExists(run.ctx().output.message_file())) << c.name;
  }
}

// The pattern must match the whole log, so there are exactly two lines, in order of writing. \xE3
// is the single Windows-1252 byte of "ã", which UTF-8 would write as two.
TEST(WriteMessage, LogLinesAreStampedAndKeepWindows1252) {
  InProcessRun run;
  run.ctx().output.WriteMessage(kMsgLog, "Conexão 1"_cp);
  run.ctx().output.WriteMessage(kMsgFinal, "Conexão 2"_cp);
  const std::string log = ReadFile(run.ctx().output.log_file());
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d Conex\xE3o 1\n)"
                                               R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d Conex\xE3o 2\n)")))
      << log;
  // The console shows the same message converted.
  EXPECT_EQ("Conexão 1\nConexão 2\n", run.Console());
}

// The second message is the shorter one, so any remainder of the first would be visible after it.
TEST(WriteMessage, MessageFileIsRewrittenEachTime) {
  InProcessRun run;
  run.ctx().output.SetResultToFile(true);
  run.ctx().output.WriteMessage(kMsgResult, "primeira mensagem");
  run.ctx().output.WriteMessage(kMsgResult, "Segunda");
  EXPECT_EQ("Segunda\n", ReadFile(run.ctx().output.message_file()));
}

// A message meant for the file does not fall back to the console when the file cannot be opened.
TEST(WriteMessage, UnopenableFilesAreLeftAlone) {
  InProcessRun run;
  run.ctx().output.SetLogFile(run.WorkFile("missing/dir/VXFERCL.LOG"));
  run.ctx().output.SetMessageFile(run.WorkFile("missing/dir/A.RES"));
  run.ctx().output.SetResultToFile(true);
  run.ctx().output.WriteMessage(kMsgFinal, "texto");  // nothing to check but that nothing breaks
  EXPECT_FALSE(FileExists(run.ctx().output.log_file()));
  EXPECT_EQ("", run.Console());
}

// Transient lines have a fixed width of 78: ten characters gain 68 blanks, and a hundred are cut.
// The same number of backspaces follows each, so the next text starts at the left edge. An
// ordinary line ends with a line end, hence no backspaces before "depois".
TEST(WriteMessage, TransientLinesArePaddedCutAndSteppedBackOver) {
  InProcessRun run;
  run.ctx().output.WriteMessage(kMsgTransient, "0123456789");
  run.ctx().output.WriteMessage(kMsgTransient, std::string(100, 'x'));
  run.ctx().output.WriteMessage(kMsgConsole, "fim");
  run.ctx().output.WriteMessage(kMsgConsole, "depois");
  const std::string back(78, '\b');
  EXPECT_EQ("0123456789" + std::string(68, ' ') + back + std::string(78, 'x') + back + "fim\n" +
                "depois\n",
            run.Console());
}

// The line end comes on top of the cut: 300 characters leave 255 and then the newline.
TEST(WriteMessage, ConsoleTextIsCutAt255Characters) {
  InProcessRun run;
  run.ctx().output.WriteMessage(kMsgConsole, std::string(300, 'a'));
  EXPECT_EQ(std::string(255, 'a') + "\n", run.Console());
}

// The result is the number of characters shown, which is also how many backspaces precede the next
// line: "12345   " loses its trailing blanks and counts 5, and a limit of 3 cuts "abcdef" to
// "abc". The second "ok" shows that a plain line is not stepped back over.
TEST(WriteStatusLine, OverwritableLinesAndTheirCounts) {
  InProcessRun run;
  EXPECT_EQ(5, run.ctx().output.WriteStatusLine("12345   ", kStatusOverwrite, 0));
  EXPECT_EQ(3, run.ctx().output.WriteStatusLine("abcdef", kStatusOverwrite, 3));
  EXPECT_EQ(2, run.ctx().output.WriteStatusLine("ok", 0, 0));
  EXPECT_EQ(2, run.ctx().output.WriteStatusLine("ok", 0, 0));
  EXPECT_EQ("12345" + std::string(5, '\b') + "abc" + std::string(3, '\b') + "ok\nok\n",
            run.Console());
}

// -1 replaces the count once a key is waiting. Both keys are discarded, so that "y" cannot answer
// a later question.
TEST(WriteStatusLine, NoticesAKeyAndDiscardsPendingKeys) {
  InProcessRun run;
  EXPECT_EQ(4, run.ctx().output.WriteStatusLine("10 %", kStatusOverwrite | kStatusCheckKey, 0));
  run.keyboard().keys = {'x', 'y'};
  EXPECT_EQ(-1, run.ctx().output.WriteStatusLine("20 %", kStatusOverwrite | kStatusCheckKey, 0));
  EXPECT_EQ(1, run.keyboard().discards);
  EXPECT_TRUE(run.keyboard().keys.empty());
  // The line that noticed the key ends with a line end, so the next one does not step back.
  EXPECT_EQ(3, run.ctx().output.WriteStatusLine("fim", 0, 0));
  EXPECT_EQ("10 %\b\b\b\b20 %\nfim\n", run.Console());
}

// Unlike a kMsgConsole message, which quiet suppresses.
TEST(WriteStatusLine, IgnoresQuietAndNeverLogs) {
  InProcessRun run;
  run.ctx().output.SetQuiet(true);
  run.ctx().output.WriteStatusLine("visível"_cp, 0, 0);
  EXPECT_EQ("visível\n", run.Console());
  EXPECT_FALSE(FileExists(run.ctx().output.log_file()));
}

// Refusals come before the question is written, as the empty console at the end proves. A length
// must lie between 1 and 128.
TEST(PromptAnswer, RefusesArgumentsOutOfRange) {
  InProcessRun run;
  // Larger than 129, so the refusal of that length is due to the limit and not to the room for the
  // answer.
  std::array<char, 200> answer{};
  EXPECT_EQ(-3, run.ctx().output.PromptAnswer("?", std::span<char>(), 0, 1, nullptr, 0));
  EXPECT_EQ(-3, run.ctx().output.PromptAnswer("?", answer, 0, 0, nullptr, 0));
  EXPECT_EQ(-3, run.ctx().output.PromptAnswer("?", answer, 0, 129, nullptr, 0));
  EXPECT_EQ(-3, run.ctx().output.PromptAnswer("?", answer, kPromptChoice, 1, "S", 0));
  EXPECT_EQ(-3, run.ctx().output.PromptAnswer("?", answer, kPromptChoice, 1, nullptr, 0));
  std::array<char, 4> small{};
  EXPECT_EQ(-3, run.ctx().output.PromptAnswer("?", small, 0, 10, nullptr, 0));  // answer too small
  EXPECT_EQ("", run.Console());
}

// The result says whether the key was one of the choices, not which: both "S" and "N" give 1, so
// the caller has to look at the answer. A wrong key gives -1 but is stored all the same.
TEST(PromptAnswer, ChoiceModeWithTimeout) {
  const struct {
    const char* name;
    std::deque<int> keys;
    int result;
    char first;
  } cases[] = {
      {"yes", {'s'}, 1, 'S'},  // upper-cased with 0x20
      {"no", {'N'}, 1, 'N'},
      {"other key", {'x'}, -1, 'X'},
      {"time-out", {}, 0, '\0'},
  };
  for (const auto& c : cases) {
    InProcessRun run;
    run.keyboard().keys = c.keys;
    std::array<char, 4> answer{};
    const int result = run.ctx().output.PromptAnswer("Interrompe o programa [SN]? ", answer,
                                                     kPromptChoice | kPromptUpper, 1, "SN", 10);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_EQ(c.first, answer[0]) << c.name;
    // The first key is awaited for 10 * 100 + 1 polls of 1 millisecond.
    EXPECT_EQ(std::vector<int>{1001}, run.keyboard().key_timeouts) << c.name;
    EXPECT_TRUE(run.keyboard().line_limits.empty()) << c.name;
    EXPECT_EQ("Interrompe o programa [SN]? \n", run.Console()) << c.name;
  }
}

// 100 seconds make 100 * 100 + 1 = 10001 polls, and at 2 milliseconds each the wait is 20002.
TEST(PromptAnswer, TimeoutFollowsThePollSleep) {
  InProcessRun run;
  run.ctx().output.SetPromptPollSleep(2);
  std::array<char, 4> answer{};
  EXPECT_EQ(0, run.ctx().output.PromptAnswer("? ", answer, kPromptChoice, 1, "SNT", 100));
  EXPECT_EQ(std::vector<int>{20002}, run.keyboard().key_timeouts);
}

// The time of 0 passed here turns into a wait of -1, which has no end. The key keeps its case
// because kPromptUpper is not given.
TEST(PromptAnswer, SingleKeyWaitsWithoutLimit) {
  InProcessRun run;
  run.keyboard().keys = {'q'};
  std::array<char, 4> answer{};
  EXPECT_EQ(1, run.ctx().output.PromptAnswer("Tecle algo para encerrar.", answer, kPromptSingleKey,
                                             1, nullptr, 0));
  EXPECT_EQ(std::vector<int>{-1}, run.keyboard().key_timeouts);
  EXPECT_EQ('q', answer[0]);
  EXPECT_EQ("Tecle algo para encerrar.\n", run.Console());
}

// Both kinds of wait, for a key and for a line, give 0; otherwise an unattended run could stay at
// the question for good.
TEST(PromptAnswer, WithoutTerminalEveryWaitEndsAtOnce) {
  InProcessRun run;
  run.keyboard().terminal = false;
  std::array<char, 130> answer{};
  EXPECT_EQ(0, run.ctx().output.PromptAnswer("Tecle algo para encerrar.", answer, kPromptSingleKey,
                                             1, nullptr, 0));
  EXPECT_EQ(0,
            run.ctx().output.PromptAnswer("Informe parâmetros: "_cp, answer, 0, 121, nullptr, 0));
}

// The result counts what was typed, trailing blanks included, while the stored text drops them:
// "abc  " gives 5 but leaves "abc". A line of blanks therefore gives 3 with nothing stored, and
// can be told from no line at all, which gives 0.
TEST(PromptAnswer, LineAnswers) {
  InProcessRun run;
  run.keyboard().lines = {"abc  ", "   "};
  std::array<char, 130> answer{};
  // Leaves no NUL in the buffer beforehand, so the end of the text must come from PromptAnswer
  // itself.
  answer.fill('#');
  EXPECT_EQ(5, run.ctx().output.PromptAnswer("> ", answer, 0, 121, nullptr, 0));
  EXPECT_EQ("abc", std::string(answer.data()));  // NUL after the last non-blank
  EXPECT_EQ(3, run.ctx().output.PromptAnswer("> ", answer, kPromptUpper, 121, nullptr, 0));
  EXPECT_EQ("", std::string(answer.data()));
  EXPECT_EQ(0, run.ctx().output.PromptAnswer("> ", answer, 0, 121, nullptr, 0));  // nothing typed
  EXPECT_EQ((std::vector<int>{121, 121, 121}), run.keyboard().line_limits);
}

// The first key takes one of the 8 characters allowed, so the rest of the line is read with a
// limit of 7. The result adds the two parts, 1 + 3, and upper-casing covers both.
TEST(PromptAnswer, KeyThenRestOfTheLine) {
  InProcessRun run;
  run.keyboard().keys = {'a'};
  run.keyboard().lines = {"bcd"};
  std::array<char, 16> answer{};
  EXPECT_EQ(
      4, run.ctx().output.PromptAnswer("", answer, kPromptSingleKey | kPromptUpper, 8, nullptr, 0));
  EXPECT_EQ("ABCD", std::string(answer.data()));
  EXPECT_EQ(std::vector<int>{7}, run.keyboard().line_limits);
}

}  // namespace
}  // namespace vxfer
