// The first line of a text file and the splitting of a line into tokens.
#include "run/text_tools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct FirstLine {
  int result;
  std::string stored;  // the buffer up to its NUL
};

FirstLine ReadWith(const std::string& path, int limit) {
  std::array<char, 64> buffer{};
  std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
  std::FILE* file = nullptr;
  const int result = ReadFirstLine(&file, buffer, -limit);
  if (file != nullptr) std::fclose(file);
  return {result, result >= 0 ? std::string(buffer.data()) : std::string()};
}

TEST(ReadFirstLine, ResultsByContent) {
  const struct {
    const char* content;
    int limit;
    int result;
    const char* stored;
  } cases[] = {
      {"abc\n", 10, 3, "abc"},
      {"abc\r\nmore\r\n", 10, 3, "abc"},          // CR LF is one line end
      {"ab  \n", 10, 2, "ab  "},                  // trailing blanks stored, not counted
      {"   \n", 10, 0, "   "},                    // a blank line counts 0
      {"\n", 10, 0, ""},
      {"abc", 10, -1, ""},                         // no line end
      {"", 10, -1, ""},                            // empty file
      {"0123456789\n", 10, 10, "0123456789"},     // exactly the limit
      {"0123456789A\n", 10, -10, ""},             // one more than the limit
      {"a\rb\n", 10, 3, "a\rb"},                  // a lone CR is an ordinary character
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir.File("f"), c.content);
    const FirstLine got = ReadWith(dir.File("f"), c.limit);
    EXPECT_EQ(c.result, got.result) << "[" << c.content << "]";
    if (c.result >= 0) {
      EXPECT_EQ(c.stored, got.stored) << "[" << c.content << "]";
    }
  }
}

TEST(ReadFirstLine, MissingFileAndZeroLimit) {
  TempDir dir;
  EXPECT_EQ(-2, ReadWith(dir.File("none"), 10).result);
  WriteFile(dir.File("f"), "abc\n");
  std::array<char, 64> buffer{};
  std::strcpy(buffer.data(), dir.File("f").c_str());
  std::FILE* file = nullptr;
  EXPECT_EQ(0, ReadFirstLine(&file, buffer, 0));  // opened, nothing read
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(3, ReadFirstLine(&file, buffer, 10));  // read from the open file
  std::fclose(file);
}

TEST(ReadFirstLine, NeverWritesBeyondItsBuffer) {
  TempDir dir;
  WriteFile(dir.File("f"), std::string(100, 'x') + "\n");
  std::array<char, 48> storage{};
  storage.fill('G');
  std::strcpy(storage.data(), dir.File("f").c_str());
  std::FILE* file = nullptr;
  // The buffer given is the first 40 bytes: the limit is cut to 39 characters and the NUL.
  EXPECT_EQ(-39, ReadFirstLine(&file, std::span<char>(storage.data(), 40), -510));
  if (file != nullptr) std::fclose(file);
  EXPECT_EQ(std::string(8, 'G'), std::string(storage.data() + 40, 8));
}

std::vector<std::string> Split(std::string text, int length, std::size_t maximum, char separator) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::vector<std::string_view> tokens(maximum);
  const int n = SplitTokens(buffer, length, tokens, separator);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(tokens[static_cast<std::size_t>(i)]);
  return out;
}

TEST(SplitTokens, Rules) {
  using V = std::vector<std::string>;
  const struct {
    const char* text;
    char separator;
    std::size_t maximum;
    V tokens;
  } cases[] = {
      {"E arq -D3010", ' ', 20, V{"E", "arq", "-D3010"}},
      {"   E arq", ' ', 20, V{"E", "arq"}},                 // leading blanks skipped
      {"E  arq", ' ', 20, V{"E", "", "arq"}},               // two separators: an empty token
      {"E arq ", ' ', 20, V{"E", "arq", ""}},               // final separator: empty last token
      {"E \"a b.txt\" x", ' ', 20, V{"E", "a b.txt", "x"}}, // quoted token
      {"\"a b\"", ' ', 20, V{"a b"}},                       // quote closed at the end
      {"a\"b c", ' ', 20, V{"a\"b", "c"}},                  // inner quote is ordinary
      {"ab\" c", ' ', 20, V{"ab", "c"}},                    // quote before a separator dropped
      {"\"a\"b c\"", ' ', 20, V{"a\"b c"}},                 // quote not before a separator
      {"a b c d", ' ', 2, V{"a", "b"}},                     // maximum reached
      {"1, 2,,\"x,y\", z ", ',', 20, V{"1", "2", "", "x,y", "z "}},  // blanks before skipped
      {"1,2,", ',', 20, V{"1", "2", ""}},
      {"a,b,c,d,e,f", ',', 4, V{"a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.tokens, Split(c.text, 0, c.maximum, c.separator)) << "[" << c.text << "]";
  }
}

TEST(SplitTokens, LengthAndInnerNul) {
  // Only the given length is split; a NUL inside it ends the token's text but not the token.
  std::string text("E\0 x y", 6);
  std::vector<char> buffer(text.begin(), text.end());
  std::vector<std::string_view> tokens(20);
  ASSERT_EQ(2, SplitTokens(buffer, 4, tokens, ' '));
  EXPECT_EQ("E", tokens[0]);
  EXPECT_EQ("x", tokens[1]);
}

}  // namespace
}  // namespace vxfer
