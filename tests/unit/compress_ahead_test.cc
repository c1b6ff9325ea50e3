// Compressing a volume ahead of its sealing: the frame is byte for byte the one the sealing
// makes itself from the same bytes, whatever the range; a volume that was not started, or whose
// bytes are not there, is left to the sealing.
#include "outgoing/compress_ahead.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/compressor.h"
#include "platform/file_io.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The frame the sealing makes of a volume copy holding exactly `bytes`.
std::string FrameOfCopy(const TempDir& dir, const std::string& bytes) {
  const std::string copy = dir.File("copy.TMP");
  WriteFile(copy, bytes);
  const platform::UniqueFd in = platform::OpenForReading(copy.c_str());
  std::vector<char> work(1048576);
  std::string frame;
  EXPECT_EQ(platform::CompressStream(in.get(), work, platform::kVolumeCompressionLevel,
                                     [&frame](char* data, std::size_t n) {
                                       frame.append(data, n);
                                       return true;
                                     }),
            0);
  return frame;
}

std::string ReadAll(int fd) {
  std::string all;
  char piece[65536];
  for (;;) {
    const ssize_t n = platform::ReadFull(fd, piece, sizeof piece);
    if (n <= 0) return all;
    all.append(piece, static_cast<std::size_t>(n));
  }
}

TEST(CompressAhead, TheFrameIsTheOneTheSealingMakesOfTheSameBytes) {
  TempDir dir;
  const std::size_t half = 524288;  // the pieces the compressor takes
  const std::string original = testing::RecordText(4 * half + 1000) + testing::RandomBytes(half);
  WriteFile(dir.File("original"), original);
  struct Case {
    std::size_t offset;
    std::size_t length;
  };
  // Shorter than a piece, a piece exactly and one byte either side, two pieces, records then
  // noise, and a last volume reaching the end of the file.
  const Case cases[] = {{0, 1},        {7, half - 1},         {half, half},
                        {3, half + 1}, {100, 2 * half},       {4 * half, half + 1000},
                        {0, original.size()}};
  CompressAhead ahead(dir.File("original"), dir.path(), platform::kVolumeCompressionLevel);
  int volume = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    ahead.Start(++volume, static_cast<std::int64_t>(c.offset), static_cast<std::int64_t>(c.length));
    PrecompressedVolume got;
    ASSERT_TRUE(ahead.Take(volume, &got));
    EXPECT_EQ(got.plain_size, static_cast<std::int64_t>(c.length));
    const std::string frame = ReadAll(got.frame.get());
    EXPECT_EQ(got.size, static_cast<std::int64_t>(frame.size()));
    EXPECT_TRUE(frame == FrameOfCopy(dir, original.substr(c.offset, c.length)));
  }
  // The frames had no name: nothing is left beside the files of the test.
  EXPECT_FALSE(testing::FileExists(dir.File("original.tmz")));
}

TEST(CompressAhead, TwoVolumesAtOnceEachTakenByItsNumber) {
  TempDir dir;
  const std::string original = testing::RecordText(300000);
  WriteFile(dir.File("original"), original);
  CompressAhead ahead(dir.File("original"), dir.path(), platform::kVolumeCompressionLevel);
  ahead.Start(1, 0, 100000);
  ahead.Start(2, 100000, 100000);
  ahead.Start(3, 200000, 100000);  // both threads busy: left to the sealing
  PrecompressedVolume got;
  EXPECT_FALSE(ahead.Take(3, &got));
  ASSERT_TRUE(ahead.Take(2, &got));  // in any order
  EXPECT_TRUE(ReadAll(got.frame.get()) == FrameOfCopy(dir, original.substr(100000, 100000)));
  ahead.Start(3, 200000, 100000);  // a thread is free again
  ASSERT_TRUE(ahead.Take(1, &got));
  EXPECT_TRUE(ReadAll(got.frame.get()) == FrameOfCopy(dir, original.substr(0, 100000)));
  ASSERT_TRUE(ahead.Take(3, &got));
  EXPECT_TRUE(ReadAll(got.frame.get()) == FrameOfCopy(dir, original.substr(200000, 100000)));
  EXPECT_FALSE(ahead.Take(3, &got));  // taken once only
}

TEST(CompressAhead, WhatCannotBeCompressedAheadIsLeftToTheSealing) {
  TempDir dir;
  WriteFile(dir.File("original"), testing::RecordText(10000));
  CompressAhead ahead(dir.File("original"), dir.path(), platform::kVolumeCompressionLevel);
  PrecompressedVolume got;
  EXPECT_FALSE(ahead.Take(1, &got));  // never started
  ahead.Start(2, 8000, 5000);         // runs past the end of the file
  EXPECT_FALSE(ahead.Take(2, &got));
  CompressAhead nowhere(dir.File("missing"), dir.path(), platform::kVolumeCompressionLevel);
  nowhere.Start(2, 0, 10);
  EXPECT_FALSE(nowhere.Take(2, &got));
  CompressAhead no_folder(dir.File("original"), dir.File("no such folder"),
                          platform::kVolumeCompressionLevel);
  no_folder.Start(2, 0, 10);
  EXPECT_FALSE(no_folder.Take(2, &got));
  // Started and never taken: the run ends without waiting for anyone to take it.
  CompressAhead dropped(dir.File("original"), dir.path(), platform::kVolumeCompressionLevel);
  dropped.Start(1, 0, 10000);
}

}  // namespace
}  // namespace vxfer
