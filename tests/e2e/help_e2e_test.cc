// The built VXFERCL prints its usage texts exactly, chooses the block by the rules of routine H,
// and answers every usage error with the block that tells how to ask for help.
#include <gtest/gtest.h>

#include "support/e2e_helpers.h"
#include "support/install_folder.h"
#include "support/usage_blocks.h"

namespace vxfer::testing {
namespace {

std::string Block(char letter) { return JoinLines(ExpectedUsageBlocks().at(letter)); }

// Runs VXFERCL and returns what it printed after the banner; checks the exit code.
std::string HelpOf(const InstallFolder& install, const std::vector<std::string>& args,
                   int exit_code = 5) {
  const ProcessResult r = install.Run(args);
  EXPECT_EQ(exit_code, r.exit_code) << ::testing::PrintToString(args);
  std::string rest;
  EXPECT_TRUE(SplitBanner(r.out, &rest)) << r.out;
  EXPECT_EQ("", r.err);
  return rest;
}

TEST(HelpE2E, EveryRoutineBlockExactly) {
  InstallFolder install;
  for (const char letter : {'E', 'R', 'L', 'I', 'V', 'D', 'T', 'Z'}) {
    EXPECT_EQ(Block(letter), HelpOf(install, {"H", std::string(1, letter)})) << letter;
  }
}

TEST(HelpE2E, BlockSelectionRules) {
  InstallFolder install;
  const struct {
    std::vector<std::string> args;
    char block;  // '-' for nothing
  } cases[] = {
      {{"H"}, '@'},        {{"h", "e"}, 'E'},      {{"H", "H"}, '@'},     {{"H", "X"}, '@'},
      {{"H", "C"}, '-'},   {{"H", "rx"}, 'R'},     {{"H", "9"}, '@'},     {{"/h", "-Q"}, '-'},
      {{"E", "-1"}, 'H'},  {{"E", "-Q", "-D", "-Q"}, '-'},  {{"A"}, 'H'},  {{"X", "E"}, 'H'},
      {{"E", "a", "b", "c"}, 'H'},  {{"-Hhost:1", "-Hx"}, 'H'},
  };
  for (const auto& c : cases) {
    const std::string expected = c.block == '-' ? "" : Block(c.block);
    EXPECT_EQ(expected, HelpOf(install, c.args)) << ::testing::PrintToString(c.args);
  }
}

TEST(HelpE2E, GeneralBlockHasItsArrowHeader) {
  InstallFolder install;
  const std::vector<std::string> lines = Lines(HelpOf(install, {"H"}));
  ASSERT_EQ(22u, lines.size());
  EXPECT_EQ("-> Chamada padrão:", lines[0]);
  const std::vector<std::string> usage = Lines(HelpOf(install, {"Q"}));
  ASSERT_EQ(13u, usage.size());
  EXPECT_EQ("-> Para melhores explicações sobre rotinas:", usage[0]);
}

TEST(HelpE2E, HelpStillShownWhenTheConfigurationDoesNotLoad) {
  InstallFolder install(InstallOptions{.keys = true, .configuration = false});
  EXPECT_EQ(Block('@'), HelpOf(install, {"H"}, 4));
  EXPECT_EQ(Block('T'), HelpOf(install, {"H", "T"}, 4));
  InstallFolder no_keys(InstallOptions{.keys = false, .configuration = true});
  EXPECT_EQ(Block('@'), HelpOf(no_keys, {"H"}, 4));
}

}  // namespace
}  // namespace vxfer::testing
