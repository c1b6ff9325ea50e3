// The resume base text: what is built after a volume is what -R reads back, digit for digit.
#include "run/resume_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vxfer {
namespace {

std::string Text(const ResumeText& text) { return std::string(text.data()); }

TEST(ResumeText, BuiltDigitsInTheirFields) {
  ResumeText text{};
  text.fill('x');
  ResumeFacts facts;
  facts.protocol = "12345678";
  facts.kind = kResumeKindReceive;
  facts.volume_count = 5;
  facts.input_size = 1000;
  facts.payload_total = 900;
  BuildResumeText(facts, text);
  EXPECT_EQ(
      "12345678"
      "3"
      "0000"
      "0005"
      "000000001000"
      "000000000900",
      Text(text));
  SetResumeNextVolume(text, 2);
  EXPECT_EQ(
      "12345678"
      "3"
      "0002"
      "0005"
      "000000001000"
      "000000000900",
      Text(text));
  EXPECT_EQ(Text(text) + "\n", ResumeLine(text));
}

TEST(ResumeText, ReadBackAsBuilt) {
  ResumeText text{};
  ResumeFacts facts;
  facts.protocol = "87654321";
  facts.kind = kResumeKindTestSend;
  facts.next_volume = 9998;
  facts.volume_count = 9999;
  facts.input_size = 999999999999;
  facts.payload_total = 123456789012;
  BuildResumeText(facts, text);
  testing::TempDir dir;
  testing::WriteFile(dir.File("base.tmi"), ResumeLine(text));
  ResumeText read{};
  ASSERT_TRUE(ReadResumeLine(dir.File("base.tmi"), &read));
  const ResumeFacts back = ParseResumeText(read);
  EXPECT_EQ(facts.protocol, back.protocol);
  EXPECT_EQ(facts.kind, back.kind);
  EXPECT_EQ(facts.next_volume, back.next_volume);
  EXPECT_EQ(facts.volume_count, back.volume_count);
  EXPECT_EQ(facts.input_size, back.input_size);
  EXPECT_EQ(facts.payload_total, back.payload_total);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run killed while it wrote the base leaves its temporary (or someone planted a link there):
// the next write replaces the base through that same name, never through the link, and leaves no
// other name behind; removing the base takes a leftover temporary with it.
TEST(ResumeText, WrittenWholeThroughATemporaryOfItsOwnName) {
  ResumeText text{};
  ResumeFacts facts;
  facts.protocol = "00000042";
  facts.kind = kResumeKindReceive;
  facts.volume_count = 3;
  BuildResumeText(facts, text);
  SetResumeNextVolume(text, 2);
  for (const bool planted_link : {false, true}) {
    SCOPED_TRACE(planted_link ? "a link at the temporary's name" : "a leftover temporary");
    testing::TempDir dir;
    const std::string base = dir.File("alvo.txt.tmi");
    const std::string temporary = ResumeFileTemporary(base);
    testing::WriteFile(base, "old base\n");
    testing::WriteFile(dir.File("victim"), "victim");
    if (planted_link) {
      ASSERT_EQ(0, ::symlink(dir.File("victim").c_str(), temporary.c_str()));
    } else {
      testing::WriteFile(temporary, "0000004230001");  // half a line
    }
    ASSERT_TRUE(WriteResumeFile(base, text));
    EXPECT_EQ(ResumeLine(text), testing::ReadFile(base));
    EXPECT_EQ("victim", testing::ReadFile(dir.File("victim")));
    EXPECT_EQ((std::vector<std::string>{"alvo.txt.tmi", "victim"}), Names(dir.path()));

    testing::WriteFile(temporary, "0000004230001");
    RemoveResumeFile(base);
    EXPECT_EQ(std::vector<std::string>{"victim"}, Names(dir.path()));
  }
}

TEST(ResumeText, ClearedToZeros) {
  ResumeText text{};
  text.fill('7');
  ClearResumeText(text);
  EXPECT_EQ(std::string(41, '0'), Text(text));
}

}  // namespace
}  // namespace vxfer
