// The Windows rules as the program's front end applies them: every token that begins with '/'
// and a letter is an option, whatever its value holds, and the message file is a text file whose
// line ends with CR LF.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "run/output.h"
#include "run/run_context.h"
#include "scratch_folder.h"

namespace vxfer {
namespace {

using testing_windows::ScratchFolder;

ArgumentCounts Collect(RunContext& ctx, const std::vector<std::string>& args) {
  std::vector<const char*> argv{"VXFERCL.exe"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return CollectArguments(ctx, static_cast<int>(argv.size()), argv.data());
}

TEST(WindowsOptions, SlashOptionsKeepValuesThatHoldASlash) {
  auto ctx = std::make_unique<RunContext>();
  ASSERT_TRUE(
      Collect(*ctx, {"E", "lote.txt", "/D3050", "/OLOTE/12", "/Psaida\\p.num", "/Nsaida/p.num"})
          .Complete());
  const OptionTable& o = ctx->options;
  EXPECT_EQ(o.routine_letter, 'E');
  EXPECT_EQ(o.positional_count, 1);
  EXPECT_EQ(o.first_positional, "lote.txt");
  EXPECT_EQ(o.Value('D'), "3050");
  EXPECT_EQ(o.Value('O'), "LOTE/12");
  EXPECT_EQ(o['O'].status, 3);
  EXPECT_EQ(o.Value('P'), "saida\\p.num");
  EXPECT_EQ(o.Value('N'), "saida/p.num");
}

TEST(WindowsOptions, AQuietOptionWithASlashIsStillAnOption) {
  auto ctx = std::make_unique<RunContext>();
  ASSERT_TRUE(Collect(*ctx, {"H", "/Q/x"}).Complete());
  EXPECT_EQ(ctx->options.positional_count, 0);
  EXPECT_TRUE(ctx->options.Given('Q'));
  EXPECT_EQ(ctx->options.Value('Q'), "/x");
}

TEST(WindowsMessageFile, TheLineEndsWithCrLf) {
  ScratchFolder folder;
  const std::string path = folder.File("AXFERCL.RES");
  Output output;
  output.SetResultToFile(true);
  output.SetMessageFile(path);
  output.WriteMessage(kMsgResult, "Arquivo ARQ.zip gerado.");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "Arquivo ARQ.zip gerado.\r\n");
}

}  // namespace
}  // namespace vxfer
