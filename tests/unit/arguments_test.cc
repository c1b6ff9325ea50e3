// Argument acquisition: option statuses, token rules, argument files, value files, the prompt.
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/in_process_run.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

using testing::InProcessRun;
using testing::WriteFile;

// Runs CollectArguments over a command line (the program name is added in front).
ArgumentCounts Collect(InProcessRun& run, std::vector<std::string> args) {
  // The pointers borrow from args, a by-value parameter that lives until the call has returned.
  std::vector<const char*> argv{"VXFERCL"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return CollectArguments(run.ctx(), static_cast<int>(argv.size()), argv.data());
}

// The status depends on where the last non-digit stands: none gives 2, the first position gives 1,
// a later one gives 3. In "30A0" it is the A at index 2, so 3; in "R002" it is the R at index 0,
// so 1. An empty value shares status 1.
TEST(OptionStatus, FollowsTheLastNonDigit) {
  const struct {
    const char* value;
    int status;
  } cases[] = {
      {"", 1},                   // no value
      {"R002", 1},               // only the first character is not a digit
      {":", 1},                  // a lone colon
      {"3010", 2},               // digits only
      {"0", 2},    {"30A0", 3},  // a letter after the first character
      {"AB", 3},   {"123 ", 3},  // a trailing blank is a non-digit too
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, OptionStatus(c.value)) << "[" << c.value << "]";
}

// Mixes both option prefixes, both letter cases and every kind of value in one command line.
// Option and routine letters are folded to upper case, which is why "/q" is looked up as 'Q' and
// "e" becomes 'E'.
TEST(CollectArguments, OptionValuesLengthsAndStatuses) {
  InProcessRun run;
  const ArgumentCounts counts =
      Collect(run, {"-DR002", "e", "/q", "-B8192", "-Oab_cd", "-X", "-N:", "arq.txt", "Second"});
  // One routine letter, six options and two positional arguments; the program name is not counted.
  EXPECT_EQ(9, counts.found);
  EXPECT_TRUE(counts.Complete());
  const OptionTable& o = run.ctx().options;
  EXPECT_EQ('E', o.routine_letter);
  EXPECT_EQ(kClassServer, o.routine_class);
  EXPECT_EQ(1, o['D'].status);
  EXPECT_EQ(4, o['D'].length);
  EXPECT_EQ("R002", o['D'].value);
  EXPECT_EQ(1, o['Q'].status);
  EXPECT_EQ(0, o['Q'].length);
  EXPECT_EQ("", o['Q'].value);
  EXPECT_EQ(2, o['B'].status);
  EXPECT_EQ("8192", o['B'].value);
  EXPECT_EQ(3, o['O'].status);
  EXPECT_EQ("ab_cd", o['O'].value);  // values keep their case
  EXPECT_EQ(1, o['N'].status);       // "-N:" is a one-character value, no value file
  EXPECT_EQ(1, o['N'].length);
  EXPECT_EQ(":", o['N'].value);
  EXPECT_TRUE(o.Given('X'));
  EXPECT_FALSE(o.Given('A'));
  EXPECT_EQ(2, o.positional_count);
  EXPECT_EQ("arq.txt", o.first_positional);
  EXPECT_EQ("Second", o.second_positional);
}

// The second positional argument reads "*" although none was given, so positional_count is what
// tells the default from a typed "*".
TEST(CollectArguments, DefaultsBeforeAnyArgument) {
  const OptionTable o;
  EXPECT_EQ('@', o.routine_letter);
  EXPECT_EQ(0, o.positional_count);
  EXPECT_EQ("", o.first_positional);
  EXPECT_EQ("*", o.second_positional);
}

// Token lists and how far their processing gets.
TEST(CollectArguments, ProcessingStopsAtTheFirstBrokenRule) {
  // found is the number of tokens given, processed the number accepted before the first refused
  // one. In {"E", "a", "b", "c"} the routine letter and two positional arguments pass and "c" is
  // refused, giving 4 and 3. Equal numbers mean that nothing was refused.
  const struct {
    std::vector<std::string> args;
    int found;
    int processed;
  } cases[] = {
      {{"-Q", "-Q", "H"}, 3, 1},                        // repeated option
      {{"-q", "/Q", "H"}, 3, 1},                        // the same option in both forms
      {{"E", "-1"}, 2, 1},                              // option letter not A..Z
      {{"E", "-"}, 2, 2},                               // a lone '-' is a positional argument
      {{"A", "-Q"}, 2, 0},                              // A is not a routine
      {{"-Q", "C"}, 2, 2},                              // C is a routine letter (class 2)
      {{"E", "a", "b", "c"}, 4, 3},                     // third positional argument
      {{"EE", "-Q"}, 2, 0},                             // not a single letter
      {{"-Q", "-MOUT.RES", "E", "x", "-DR002"}, 5, 5},  // options before and after
  };
  for (const auto& c : cases) {
    // A new run for each case keeps options and the routine letter of one case from turning up in
    // the next.
    InProcessRun run;
    const ArgumentCounts counts = Collect(run, c.args);
    EXPECT_EQ(c.found, counts.found) << ::testing::PrintToString(c.args);
    EXPECT_EQ(c.processed, counts.processed) << ::testing::PrintToString(c.args);
  }
}

// The loop skips 'E' and ends at 'T', giving 19 options beside the routine letter. "-Z" is then
// the 21st argument and a letter not used before, so only the count can be at fault. found then
// holds kTooManyArguments instead of 21.
TEST(CollectArguments, TwentyArgumentsAreTheLimit) {
  std::vector<std::string> args{"E"};
  for (char c = 'A'; args.size() < 20; ++c) {
    if (c == 'E') continue;
    args.push_back(std::string("-") + c);
  }
  InProcessRun twenty;
  EXPECT_TRUE(Collect(twenty, args).Complete());
  args.push_back("-Z");
  InProcessRun twenty_one;
  const ArgumentCounts counts = Collect(twenty_one, args);
  EXPECT_EQ(kTooManyArguments, counts.found);
  EXPECT_FALSE(counts.Complete());
}

// On this platform an absolute path begins with the same character as a slash option, so both are
// given in one command line to show that they are told apart.
TEST(CollectArguments, AbsolutePathIsPositionalButSlashLetterIsAnOption) {
  InProcessRun run;
  EXPECT_TRUE(Collect(run, {"E", "/tmp/in/file.txt", "/dR002"}).Complete());
  EXPECT_EQ("/tmp/in/file.txt", run.ctx().options.first_positional);
  EXPECT_EQ("R002", run.ctx().options['D'].value);
  InProcessRun dashed;
  // A '-' always introduces an option, whatever follows.
  EXPECT_TRUE(Collect(dashed, {"E", "-P/tmp/out.num"}).Complete());
  EXPECT_EQ("/tmp/out.num", dashed.ctx().options['P'].value);
}

// The limits differ by one: an option may have 254 characters, counting its prefix and letter, and
// a positional argument 255. Each limit is tried at its last accepted length and one character
// beyond.
TEST(CollectArguments, OverlongArgumentsAreUsageErrors) {
  const std::string value252(252, '7');
  const struct {
    std::vector<std::string> args;
    bool complete;
  } cases[] = {
      {{"E", "-O" + value252}, true},              // 254 characters: fits
      {{"E", "-O" + value252 + "8"}, false},       // 255 characters
      {{"E", std::string(255, 'p')}, true},        // positional of 255
      {{"E", std::string(256, 'p')}, false},       // positional of 256
      {{"E", "x", std::string(256, 'q')}, false},  // second positional of 256
  };
  for (const auto& c : cases) {
    InProcessRun run;
    EXPECT_EQ(c.complete, Collect(run, c.args).Complete()) << c.args.back().size();
  }
}

TEST(CollectArguments, SingleTokenNamesAnArgumentFile) {
  InProcessRun run;
  // Quotes keep the blank inside the file name and are not part of the token. Only the first line
  // is used, and its CR does not end up in a token.
  WriteFile(run.WorkFile("args.txt"), "e \"my file.txt\" -d3010  \r\nignored second line\r\n");
  const ArgumentCounts counts = Collect(run, {run.WorkFile("args.txt")});
  // Tokens: e, my file.txt, -d3010, "", "" (each trailing blank ends one more empty token).
  EXPECT_EQ(5, counts.found);
  EXPECT_EQ(4, counts.processed);  // the second empty token is a third positional argument
  const OptionTable& o = run.ctx().options;
  EXPECT_EQ('E', o.routine_letter);
  EXPECT_EQ("my file.txt", o.first_positional);
  // The first empty token is taken as the second positional argument and replaces the default "*".
  EXPECT_EQ("", o.second_positional);
  EXPECT_EQ("3010", o['D'].value);
}

// The line holds 21 tokens, H and -A to -T. Unlike a command line of 21 arguments, which is
// refused as a whole, the surplus here is dropped and the rest counts as complete.
TEST(CollectArguments, ArgumentFileCutToTwentyTokens) {
  InProcessRun run;
  std::string line = "H";
  for (int i = 0; i < 20; ++i) line += " -" + std::string(1, static_cast<char>('A' + i));
  WriteFile(run.WorkFile("many"), line + "\n");
  const ArgumentCounts counts = Collect(run, {run.WorkFile("many")});
  EXPECT_EQ(20, counts.found);
  EXPECT_TRUE(counts.Complete());
  EXPECT_TRUE(run.ctx().options.Given('S'));   // the 19th option
  EXPECT_FALSE(run.ctx().options.Given('T'));  // the 20th is beyond the cut
}

TEST(CollectArguments, UnusableArgumentFiles) {
  // An argument file must exist and have a first line that is not blank, ends in a newline and has
  // at most 510 characters. Breaking any of these gives kArgumentsUnreadable in place of a token
  // count.
  const struct {
    const char* name;
    std::string content;  // empty name: file not written
  } cases[] = {
      {"missing", ""},
      {"empty", "\0"},
      {"blank", "    \n"},
      {"unterminated", "H -Q"},
      {"toolong", "H" + std::string(510, ' ') + "\n"},  // 511 characters
  };
  for (const auto& c : cases) {
    InProcessRun run;
    const std::string path = run.WorkFile(c.name);
    // The name decides what is written: "missing" gets no file, "empty" a file of zero bytes, the
    // others their content.
    if (std::string(c.name) != "missing") {
      WriteFile(path, std::string(c.name) == "empty" ? std::string() : c.content);
    }
    const ArgumentCounts counts = Collect(run, {path});
    EXPECT_EQ(kArgumentsUnreadable, counts.found) << c.name;
    EXPECT_FALSE(counts.Complete()) << c.name;
  }
  InProcessRun longest;
  WriteFile(longest.WorkFile("fits"), "H" + std::string(509, ' ') + "\n");  // 510 characters
  EXPECT_GT(Collect(longest, {longest.WorkFile("fits")}).found, 0);
  InProcessRun long_name;
  // A lone token this long is still treated as the name of an argument file, so the result is
  // kArgumentsUnreadable and not a refused positional argument.
  EXPECT_EQ(kArgumentsUnreadable, Collect(long_name, {std::string(510, 'n')}).found);
}

// A lone token of one character is the exception to the argument file rule. "A" is therefore
// refused as a routine letter, with 1 found and 0 processed, and does not give
// kArgumentsUnreadable.
TEST(CollectArguments, SingleLetterIsNotAnArgumentFile) {
  InProcessRun routine;
  EXPECT_TRUE(Collect(routine, {"e"}).Complete());
  EXPECT_EQ('E', routine.ctx().options.routine_letter);
  InProcessRun not_routine;
  const ArgumentCounts counts = Collect(not_routine, {"A"});
  EXPECT_EQ(1, counts.found);
  EXPECT_EQ(0, counts.processed);
}

// After "-O:" comes a file name, and length and status describe the text read from that file, not
// the name.
TEST(CollectArguments, ValueFileGivesItsFirstLine) {
  InProcessRun run;
  WriteFile(run.WorkFile("Obs.txt"), "Observacao 16 ch\r\nsecond\r\n");
  ASSERT_TRUE(Collect(run, {"E", "-O:" + run.WorkFile("Obs.txt")}).Complete());
  EXPECT_EQ("Observacao 16 ch", run.ctx().options['O'].value);
  EXPECT_EQ(16, run.ctx().options['O'].length);
  EXPECT_EQ(3, run.ctx().options['O'].status);

  InProcessRun trailing;
  // Were the blanks kept, the last non-digit would stand after the first character and the status
  // would be 3 instead of 2.
  WriteFile(trailing.WorkFile("v"), "3010   \n");
  ASSERT_TRUE(Collect(trailing, {"E", "-d:" + trailing.WorkFile("v")}).Complete());
  EXPECT_EQ("3010", trailing.ctx().options['D'].value);  // trailing blanks are not taken
  EXPECT_EQ(2, trailing.ctx().options['D'].status);
}

// Unlike an unusable argument file, a bad value file leaves found as the real token count. Only E
// is processed: the option with the value file is refused and "-Q" after it is not reached.
TEST(CollectArguments, UnusableValueFilesStopTheProcessing) {
  const struct {
    const char* name;
    std::string content;
    bool write;
  } cases[] = {
      {"missing", "", false},
      {"unterminated", "Observacao 16 ch", true},
      {"blank", "     \n", true},
      {"toolong", std::string(252, 'v') + "\n", true},
  };
  for (const auto& c : cases) {
    InProcessRun run;
    if (c.write) WriteFile(run.WorkFile(c.name), c.content);
    const ArgumentCounts counts = Collect(run, {"E", "-O:" + run.WorkFile(c.name), "-Q"});
    EXPECT_EQ(3, counts.found) << c.name;
    EXPECT_EQ(1, counts.processed) << c.name;
  }
  InProcessRun longest;
  // 251 characters is the longest value a file can give, one less than the 252 accepted when typed
  // directly after the option letter.
  WriteFile(longest.WorkFile("fits"), std::string(251, 'v') + "\n");
  ASSERT_TRUE(Collect(longest, {"E", "-O:" + longest.WorkFile("fits")}).Complete());
  EXPECT_EQ(251, longest.ctx().options['O'].length);
}

// On a case-sensitive file system the file would not be found if the name were folded to upper
// case like the option letter.
TEST(CollectArguments, ValueFileIsOpenedByTheNameAsTyped) {
  InProcessRun run;
  WriteFile(run.WorkFile("lower.txt"), "abc\n");
  ASSERT_TRUE(Collect(run, {"E", "-O:" + run.WorkFile("lower.txt")}).Complete());
  EXPECT_EQ("abc", run.ctx().options['O'].value);
}

TEST(CollectArguments, PromptAnswerIsSplitIntoTokens) {
  InProcessRun run;
  run.keyboard().lines.push_back("h e  ");
  const ArgumentCounts counts = Collect(run, {});
  EXPECT_TRUE(run.ctx().Flag(kFlagPrompted));
  // The single entry also proves that the keyboard was asked for a line exactly once.
  EXPECT_EQ(std::vector<int>{kPromptAnswerLength}, run.keyboard().line_limits);
  EXPECT_NE(std::string::npos, run.Console().find("Informe parâmetros: "));
  // Two blanks typed at the end give one empty token (the first is covered by the NUL).
  EXPECT_EQ(3, counts.found);
  EXPECT_TRUE(counts.Complete());
  EXPECT_EQ('H', run.ctx().options.routine_letter);
  // Coming after the routine letter, "e" is a positional argument and keeps its case.
  EXPECT_EQ("e", run.ctx().options.first_positional);
  EXPECT_EQ("", run.ctx().options.second_positional);
  EXPECT_EQ(2, run.ctx().options.positional_count);
}

// The answer follows the same rules as other input: quotes hold a token together, and an answer of
// a single longer token names an argument file, whose line then supplies the tokens.
TEST(CollectArguments, PromptWithQuotesAndArgumentFile) {
  InProcessRun quoted;
  quoted.keyboard().lines.push_back("E \"a b.txt\" -D3010");
  ASSERT_TRUE(Collect(quoted, {}).Complete());
  EXPECT_EQ("a b.txt", quoted.ctx().options.first_positional);

  InProcessRun file;
  WriteFile(file.WorkFile("args"), "H Z\n");
  file.keyboard().lines.push_back(file.WorkFile("args"));
  ASSERT_TRUE(Collect(file, {}).Complete());
  EXPECT_EQ('H', file.ctx().options.routine_letter);
  EXPECT_EQ("Z", file.ctx().options.first_positional);
}

// An empty answer is reported with the same code as too many arguments, so found alone does not
// tell the two apart; kFlagPrompted shows that the prompt was reached.
TEST(CollectArguments, EmptyPromptAnswerIsAUsageError) {
  InProcessRun run;
  run.keyboard().terminal = false;  // no terminal: the answer is empty
  const ArgumentCounts counts = Collect(run, {});
  EXPECT_EQ(kTooManyArguments, counts.found);
  EXPECT_FALSE(counts.Complete());
  EXPECT_TRUE(run.ctx().Flag(kFlagPrompted));
}

// As with an argument file, the 21 tokens are cut to 20 and the result is complete.
TEST(CollectArguments, PromptCutToTwentyTokens) {
  InProcessRun run;
  std::string line = "H";
  for (int i = 0; i < 20; ++i) line += " -" + std::string(1, static_cast<char>('A' + i));
  run.keyboard().lines.push_back(line);
  const ArgumentCounts counts = Collect(run, {});
  EXPECT_EQ(20, counts.found);
  EXPECT_TRUE(counts.Complete());
}

}  // namespace
}  // namespace vxfer
