// VXFERCL and its questions on a real (pseudo-)terminal: the argument prompt, the closing wait
// for a key, clearing the screen for the logon, and timed questions.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "run/output.h"
#include "run/run_context.h"
#include "support/install_folder.h"
#include "support/pty_runner.h"
#include "support/usage_blocks.h"
#include "util/cp1252.h"

namespace vxfer::testing {
namespace {

// The terminal turns each line end into CR LF.
std::string OnTerminal(const std::string& text) {
  // The CR goes in ahead of its LF, so "a\n" becomes "a\r\n".
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Joins the block's lines with an LF after each one, the last included, and converts the whole
// text once, so that a test can look for the block as one unbroken piece of the terminal's output.
std::string TerminalBlock(char letter) {
  std::string text;
  for (const std::string& line : ExpectedUsageBlocks().at(letter)) text += line + "\n";
  return OnTerminal(text);
}

TEST(TerminalE2E, PromptTakesTheArgumentsAndTheEndWaitsForAKey) {
  InstallFolder install;
  auto pty = PtyProcess::Start(install.exe(), {}, install.work_dir());
  ASSERT_TRUE(pty->WaitFor("Informe parâmetros: ")) << pty->output();
  pty->Send("h  t\r");  // two blanks: an empty first positional argument, then T
  ASSERT_TRUE(pty->WaitFor("Tecle algo para encerrar.")) << pty->output();
  // Seeing the closing text does not prove that the client waits. The pause gives a client that
  // ends right after printing it the time to be gone before Running is asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(pty->Running()) << "the run must wait for a key";
  pty->Send("x");
  EXPECT_EQ(5, pty->Wait());
  // An empty first positional argument does not name a block: the general one is shown.
  EXPECT_NE(std::string::npos, pty->output().find(TerminalBlock('@'))) << pty->output();
}

// The answer names the block with a small z and the block of 'Z' is expected, so the case of the
// letter does not matter. A carriage return serves as the closing key here, where the test above
// sends a letter.
TEST(TerminalE2E, PromptAnswerNamingARoutineBlock) {
  InstallFolder install;
  auto pty = PtyProcess::Start(install.exe(), {}, install.work_dir());
  ASSERT_TRUE(pty->WaitFor("Informe parâmetros: "));
  pty->Send("H z\r");
  ASSERT_TRUE(pty->WaitFor("Tecle algo para encerrar."));
  pty->Send("\r");
  EXPECT_EQ(5, pty->Wait());
  EXPECT_NE(std::string::npos, pty->output().find(TerminalBlock('Z'))) << pty->output();
}

TEST(TerminalE2E, EmptyPromptAnswerIsAUsageError) {
  InstallFolder install;
  auto pty = PtyProcess::Start(install.exe(), {}, install.work_dir());
  ASSERT_TRUE(pty->WaitFor("Informe parâmetros: "));
  // Blanks alone are expected to bring up block 'H', not the general block '@' that an empty first
  // argument followed by a letter gives.
  pty->Send("   \r");
  ASSERT_TRUE(pty->WaitFor("Tecle algo para encerrar."));
  pty->Send("k");
  EXPECT_EQ(5, pty->Wait());
  EXPECT_NE(std::string::npos, pty->output().find(TerminalBlock('H')));
}

TEST(TerminalE2E, TraceShowsTheExitCodeAndWaits) {
  InstallFolder install(InstallOptions{.keys = true, .configuration = false});
  auto pty = PtyProcess::Start(install.exe(), {"V", "-X"}, install.work_dir());
  // With -X the closing line names the exit code and waits for a key although the arguments came
  // from the command line. The 4 in the text must be the code that Wait returns below.
  ASSERT_TRUE(pty->WaitFor("Retorno = 4. Tecle algo para encerrar.")) << pty->output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(pty->Running());
  pty->Send("q");
  EXPECT_EQ(4, pty->Wait());
}

TEST(TerminalE2E, LogonClearsTheScreenUnlessTraced) {
  // ANSI sequences: cursor to the top left corner, then erase the whole screen.
  const std::string clear = "\033[H\033[2J";
  InstallFolder install(InstallOptions{.keys = true, .configuration = false});
  // Without a configuration the logon still ends with 4, so this test needs no server; the
  // clearing must happen before that error is shown.
  auto logon = PtyProcess::Start(install.exe(), {"L"}, install.work_dir());
  EXPECT_EQ(4, logon->Wait());
  const std::string& out = logon->output();
  const std::size_t cleared = out.find(clear);
  ASSERT_NE(std::string::npos, cleared) << out;
  // A missing banner fails here too, because find then returns npos, which is greater than every
  // position.
  EXPECT_LT(out.find("VXFERCL - Vers"), cleared);                         // after the banner
  EXPECT_LT(cleared, out.find("Erro na carga do arquivo de Configura"));  // before the rest

  auto other = PtyProcess::Start(install.exe(), {"V"}, install.work_dir());
  EXPECT_EQ(4, other->Wait());
  EXPECT_EQ(std::string::npos, other->output().find(clear));

  auto traced = PtyProcess::Start(install.exe(), {"L", "-X"}, install.work_dir());
  ASSERT_TRUE(traced->WaitFor("Tecle algo"));
  // A traced run waits for a key at its end, so the key has to be sent before Wait.
  traced->Send("x");
  EXPECT_EQ(4, traced->Wait());
  EXPECT_EQ(std::string::npos, traced->output().find(clear));
}

// A timed question asked in a child whose controlling terminal is the pseudo-terminal; the
// child prints "result=<r> answer=<first character>" and ends.
std::unique_ptr<PtyProcess> AskOnTerminal(int timeout) {
  // The time-out is captured by value because the parameter is gone once this function returns.
  return PtyProcess::StartFunction([timeout]() {
    RunContext ctx;
    ctx.output.SetKeyboard(platform::OpenTerminalKeyboard());
    // The callers expect exit code 0, so 99 makes a child without a terminal keyboard fail visibly
    // instead of looking like a question that timed out.
    if (!ctx.output.keyboard().available()) return 99;
    // Filled with zeros, so an answer that was never written prints as '-'.
    std::array<char, 4> answer{};
    const int r = ctx.output.PromptAnswer("Interrompe o programa [SN]? ", answer,
                                          kPromptChoice | kPromptUpper, 1, "SN", timeout);
    std::printf("result=%d answer=%c.\n", r, answer[0] == '\0' ? '-' : answer[0]);
    return 0;
  });
}

TEST(TerminalE2E, TimedQuestionGivesUpWithoutAKey) {
  auto pty = AskOnTerminal(1);  // 101 polls of one millisecond
  EXPECT_EQ(0, pty->Wait());
  // The line end is expected even though no key came, so that whatever is printed next starts on a
  // line of its own.
  EXPECT_NE(std::string::npos, pty->output().find("[SN]? \r\nresult=0 answer=-.")) << pty->output();
}

TEST(TerminalE2E, TimedQuestionTakesAChoiceKey) {
  // The longer limit leaves time to see the question and send the key before the child gives up.
  auto pty = AskOnTerminal(100);
  ASSERT_TRUE(pty->WaitFor("[SN]? "));
  pty->Send("s");
  EXPECT_EQ(0, pty->Wait());
  // The key is echoed, upper-cased in the answer, and a line end follows.
  EXPECT_NE(std::string::npos, pty->output().find("[SN]? s\r\nresult=1 answer=S."))
      << pty->output();
}

TEST(TerminalE2E, TimedQuestionRefusesAKeyOutsideTheChoices) {
  auto pty = AskOnTerminal(100);
  ASSERT_TRUE(pty->WaitFor("[SN]? "));
  pty->Send("x");
  EXPECT_EQ(0, pty->Wait());
  // The refused key is still handed back, upper-cased, and only the result of -1 tells it from an
  // accepted one.
  EXPECT_NE(std::string::npos, pty->output().find("result=-1 answer=X.")) << pty->output();
}

TEST(TerminalE2E, StatusLineNoticesAKeyPress) {
  auto pty = PtyProcess::StartFunction([]() {
    RunContext ctx;
    ctx.output.SetKeyboard(platform::OpenTerminalKeyboard());
    int seen = 0;
    // At most 500 rounds with a pause of 10 ms each, about five seconds, so the child ends even
    // when no key arrives.
    for (int i = 0; i < 500 && seen == 0; ++i) {
      if (ctx.output.WriteStatusLine("copiando", kStatusOverwrite | kStatusCheckKey, 0) < 0)
        seen = 1;
      platform::SleepMillis(10);
    }
    // Three keys are sent, yet none may be pending: the call that notices the press has to take
    // them all, or the rest would answer a later question.
    std::printf("seen=%d pending=%d\n", seen, ctx.output.keyboard().KeyPressed() ? 1 : 0);
    return 0;
  });
  ASSERT_TRUE(pty->WaitFor("copiando"));
  pty->Send("abc");
  EXPECT_EQ(0, pty->Wait());
  EXPECT_NE(std::string::npos, pty->output().find("seen=1 pending=0")) << pty->output();
}

}  // namespace
}  // namespace vxfer::testing
