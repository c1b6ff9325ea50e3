// The volume compressor: one zstd frame with its checksum that the zstd command restores, and
// a restorer that refuses damaged or cut input.
#include "platform/compressor.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/restoring_stream.h"
#include "support/command_lookup.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Builds numbered 60-byte record lines until the text is long enough, then cuts it to exactly
// `size`, so the last line may stop midway. Records(100000) builds 1667 lines, 100020 bytes, and
// drops the last 20. The counter keeps the lines from being identical while the rest of each line
// repeats, which is what makes the text compress well.
std::string Records(std::size_t size) {
  std::string data;
  for (int i = 0; data.size() < size; ++i) {
    data += "1" + std::to_string(1000000 + i) +
            " 20240611 FULANO DE TAL DA SILVA      000123456,78\r\n";
  }
  data.resize(size);
  return data;
}

// A xorshift generator with a fixed seed: the bytes are the same on each run, yet zstd finds next
// to nothing to compress in them. The seed must not be zero, since the shifts and xors would then
// yield zero for good.
std::string Noise(std::size_t size) {
  std::string data(size, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return data;
}

// GoogleTest builds a new fixture for each test, so the tests can reuse file names such as "plain"
// without meeting each other's files. Cases looped over inside one test do share the folder and
// the 1 MiB buffer, and overwrite the files of the case before.
class CompressorTest : public ::testing::Test {
 protected:
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  TempDir dir_;
};

TEST_F(CompressorTest, RoundTripsThroughTheZstdCommandAndTheRestorer) {
  // Looked up once, ahead of the loop: without the command the cases still run against the
  // restorer, and the test is marked skipped only at its end.
  const bool have_zstd = testing::HaveCommand("zstd");
  // The sizes sit around the buffer's edges: 524287 is one byte short of half the buffer, 3145745
  // leaves a tail of 17 bytes after three full buffers, and 3145728 leaves no tail at all.
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"records, just under the buffer half", Records((1 << 19) - 1)},
      {"records, several buffers", Records(3 * (1 << 20) + 17)},
      {"records, a multiple of the output area", Records(3 << 20)},
      {"noise, several buffers", Noise(2 * (1 << 20) + 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_.File("plain");
    const std::string packed = dir_.File("packed.tmz");
    const std::string restored = dir_.File("restored");
    WriteFile(source, c.data);
    ASSERT_EQ(platform::CompressFile(source, packed, buffer_), 0);
    const std::string frame = ReadFile(packed);
    // One frame, with the content size and the checksum, and nothing after it.
    ASSERT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
    // A frame without a stated size gives ZSTD_CONTENTSIZE_UNKNOWN, the largest 64-bit value, so
    // this also fails for the empty case if the size is left out.
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), c.data.size());
    // Frame header descriptor after the 4-byte magic number: bit 2 is the checksum flag.
    ASSERT_GT(frame.size(), 4u);
    EXPECT_NE(static_cast<unsigned char>(frame[4]) & 0x04, 0);

    ASSERT_EQ(platform::DecompressFile(packed, restored, buffer_), 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
    // these run to megabytes.
    EXPECT_TRUE(ReadFile(restored) == c.data);
    if (have_zstd) {
      int status = -1;
      const std::string out = testing::RunShell("zstd -d -c -q '" + packed + "'", &status);
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(out == c.data) << "zstd -d gives " << out.size() << " bytes";
    }
  }
  if (!have_zstd)
    GTEST_SKIP() << "the zstd command is not installed: checked with the restorer only";
}

// 4194304 bytes of records must pack into fewer than 838860, a fifth of their size.
TEST_F(CompressorTest, RecordFilesCompressWell) {
  const std::string source = dir_.File("plain");
  WriteFile(source, Records(4 << 20));
  ASSERT_EQ(platform::CompressFile(source, dir_.File("packed"), buffer_), 0);
  EXPECT_LT(ReadFile(dir_.File("packed")).size(), (4u << 20) / 5);
}

// The two commands leave two frames back to back in one file, made at different levels, and the
// restorer must go on past the end of the first to give a + b. The second command appends with >>,
// and && lets a failure of the first reach `status`.
TEST_F(CompressorTest, RestorerTakesFramesTheZstdCommandMade) {
  if (!testing::HaveCommand("zstd")) GTEST_SKIP() << "the zstd command is not installed";
  const std::string a = Records(100000);
  const std::string b = Noise(70000);
  WriteFile(dir_.File("a"), a);
  WriteFile(dir_.File("b"), b);
  int status = -1;
  testing::RunShell("zstd -q -19 -c '" + dir_.File("a") + "' > '" + dir_.File("ab.zst") +
                        "' && zstd -q -1 -c '" + dir_.File("b") + "' >> '" + dir_.File("ab.zst") +
                        "'",
                    &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(platform::DecompressFile(dir_.File("ab.zst"), dir_.File("ab"), buffer_), 0);
  EXPECT_TRUE(ReadFile(dir_.File("ab")) == a + b);
}

// The restorer of a whole file, and the one fed piece by piece as a reception's blocks arrive:
// both refuse the same inputs with the same result.
TEST_F(CompressorTest, DamagedOrCutInputIsRefusedAndLeavesNoTarget) {
  const std::string source = dir_.File("plain");
  const std::string packed = dir_.File("packed");
  WriteFile(source, Records(300000));
  ASSERT_EQ(platform::CompressFile(source, packed, buffer_), 0);
  const std::string frame = ReadFile(packed);

  // One flipped bit in the middle of the frame hits the compressed data. Flipping one in the last
  // byte hits only the checksum that closes the frame, so there the content decodes and just the
  // final comparison can refuse it.
  std::string damaged = frame;
  damaged[damaged.size() / 2] ^= 0x40;
  std::string bad_checksum = frame;
  bad_checksum.back() ^= 0x01;
  // `truncated` selects the expected result: input that merely ends too soon, the empty file
  // included, has its own code, while wrong bytes give an error from the library. The cut of 10
  // bytes takes the four of the checksum and six before them.
  const struct {
    const char* name;
    std::string data;
    bool truncated;
  } cases[] = {
      {"damaged", damaged, false},
      {"checksum", bad_checksum, false},
      {"cut", frame.substr(0, frame.size() - 10), true},
      {"empty", "", true},
      {"not zstd", "plain text, not a frame", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_.File("in"), c.data);
    const int result = platform::DecompressFile(dir_.File("in"), dir_.File("out"), buffer_);
    // Library errors are reported as values above kCompressorLibraryError. Only the range is
    // checked here, but the piecewise run below must give the very same value.
    if (c.truncated) {
      EXPECT_EQ(result, platform::kCompressorTruncated);
    } else {
      EXPECT_GT(result, platform::kCompressorLibraryError);
    }
    EXPECT_FALSE(testing::FileExists(dir_.File("out")));

    // `out` owns the descriptor and `pieces` is only given its number, so `out` is declared first
    // and closed last.
    const platform::UniqueFd out = platform::CreateFresh(dir_.File("pieces").c_str());
    platform::RestoringStream pieces(out.get(), 0, false);
    int fed = 0;
    // Feeding stops at the first result other than 0, and Finish is then not called. Empty input
    // never enters the loop, so its verdict comes from Finish alone.
    for (std::size_t at = 0; at < c.data.size() && fed == 0; at += 4096) {
      fed = pieces.Take(c.data.data() + at, std::min<std::size_t>(4096, c.data.size() - at));
    }
    EXPECT_EQ(fed != 0 ? fed : pieces.Finish(), result) << "fed piece by piece";
  }
}

// The pieces joined in the order of the calls must form a complete frame, which restoring them
// proves. More than one piece is required, or the order would not be tested.
TEST_F(CompressorTest, StreamHandsEveryPieceToTheSink) {
  const std::string data = Records(3 << 20);
  WriteFile(dir_.File("plain"), data);
  platform::UniqueFd in = platform::OpenForReading(dir_.File("plain").c_str());
  std::string collected;
  int pieces = 0;
  ASSERT_EQ(platform::CompressStream(in.get(), buffer_, 1,
                                     [&](char* p, std::size_t n) {
                                       collected.append(p, n);
                                       ++pieces;
                                       return true;
                                     }),
            0);
  EXPECT_GT(pieces, 1);
  WriteFile(dir_.File("packed"), collected);
  ASSERT_EQ(platform::DecompressFile(dir_.File("packed"), dir_.File("restored"), buffer_), 0);
  EXPECT_TRUE(ReadFile(dir_.File("restored")) == data);
}

// The sink refuses its first piece, and the stream must report that as kCompressorSinkFailed.
TEST_F(CompressorTest, SinkThatGivesUpStopsTheStream) {
  WriteFile(dir_.File("plain"), Records(3 << 20));
  platform::UniqueFd in = platform::OpenForReading(dir_.File("plain").c_str());
  EXPECT_EQ(
      platform::CompressStream(in.get(), buffer_, 1, [](char*, std::size_t) { return false; }),
      platform::kCompressorSinkFailed);
}

// Noise hardly shrinks, so output reaches the sink while input is still unread. The frame's header
// states 3145728 bytes of content; the 43 appended during the first call make that untrue, and the
// compressor must fail instead of producing a frame with a wrong size.
TEST_F(CompressorTest, FileThatGrowsWhileItIsCompressedIsRefused) {
  const std::string path = dir_.File("growing");
  WriteFile(path, Noise(3 << 20));
  platform::UniqueFd in = platform::OpenForReading(path.c_str());
  bool grown = false;
  const int result = platform::CompressStream(in.get(), buffer_, 1, [&](char*, std::size_t) {
    // Appends once only; otherwise the file would grow again with each piece. Closing it flushes
    // the text, so the reader can see it before the sink returns.
    if (!grown) {
      std::FILE* more = std::fopen(path.c_str(), "ab");
      std::fputs("bytes written after the compression started", more);
      std::fclose(more);
      grown = true;
    }
    return true;
  });
  EXPECT_TRUE(grown);
  EXPECT_GT(result, platform::kCompressorLibraryError) << "the size in the frame no longer holds";
}

// System errors come back as plain errno values, and a missing source and a missing target folder
// both give ENOENT.
TEST_F(CompressorTest, FileErrorsGiveTheSystemErrorNumber) {
  EXPECT_EQ(platform::CompressFile(dir_.File("missing"), dir_.File("out"), buffer_), ENOENT);
  EXPECT_EQ(platform::DecompressFile(dir_.File("missing"), dir_.File("out"), buffer_), ENOENT);
  WriteFile(dir_.File("plain"), "abc");
  EXPECT_EQ(platform::CompressFile(dir_.File("plain"), dir_.File("no/such/folder"), buffer_),
            ENOENT);
  // The source holds just three bytes, so it is the size of the work buffer that is refused, not
  // the amount of data.
  std::vector<char> small(1000);
  EXPECT_EQ(platform::CompressFile(dir_.File("plain"), dir_.File("out"), small),
            platform::kCompressorBadBuffer);
}

}  // namespace
}  // namespace vxfer
