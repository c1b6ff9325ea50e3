// Positioned reads and writes of the Windows program: each call carries its own offset, so two
// threads working on one descriptor (as the sealing and reception stages do) never meet on the
// file's shared position, as a seek followed by a write would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

using testing_windows::ScratchFolder;

// Many small chunks: a shared position would be met by the other thread within a few of them.
constexpr int kChunks = 100000;
constexpr std::size_t kChunkSize = 32;
// Reads pass through the same position as writes; fewer of them show it.
constexpr int kReadChunks = 20000;

// The byte of chunk `index`: each chunk its own pattern, so that a chunk at the wrong place shows.
char ChunkByte(int index) { return static_cast<char>('A' + index % 53); }

std::string Chunk(int index) { return std::string(kChunkSize, ChunkByte(index)); }

std::int64_t OffsetOf(int index) { return static_cast<std::int64_t>(index) * kChunkSize; }

// Runs `each(i)` for the even chunks in one thread and for the odd ones in another, both let go
// at once so that their calls overlap; true when every call returned true.
template <typename Each>
bool InTwoThreads(int chunks, Each each) {
  bool even_ok = true;
  bool odd_ok = true;
  std::atomic<int> ready{0};
  const auto every_other = [chunks, &each, &ready](int first, bool* ok) {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int i = first; i < chunks && *ok; i += 2) *ok = each(i);
  };
  std::thread even(every_other, 0, &even_ok);
  std::thread odd(every_other, 1, &odd_ok);
  even.join();
  odd.join();
  return even_ok && odd_ok;
}

std::string ReadWhole(const std::string& path) {
  const UniqueFd in = OpenForReading(path.c_str());
  std::string out;
  char buffer[65536];
  ssize_t n;
  while (in.valid() && (n = ReadFull(in.get(), buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(WriteAt, TwoThreadsOnOneDescriptorPutEveryChunkInItsPlace) {
  ScratchFolder folder;
  const std::string path = folder.File("volume.0001.tmc");
  {
    UniqueFd out = CreateFresh(path.c_str());
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(InTwoThreads(kChunks, [&out](int i) {
      const std::string chunk = Chunk(i);
      return WriteAt(out.get(), chunk.data(), chunk.size(), OffsetOf(i));
    }));
  }
  const std::string written = ReadWhole(path);
  ASSERT_EQ(kChunks * kChunkSize, written.size());
  for (int i = 0; i < kChunks; ++i) {
    ASSERT_EQ(Chunk(i), written.substr(i * kChunkSize, kChunkSize)) << "chunk " << i;
  }
}

TEST(ReadAt, TwoThreadsOnOneDescriptorEachReadTheirOwnChunks) {
  ScratchFolder folder;
  std::string contents;
  for (int i = 0; i < kReadChunks; ++i) contents += Chunk(i);
  const std::string path = folder.Write("volume.0002.tmc", contents);
  const UniqueFd in = OpenForReading(path.c_str());
  ASSERT_TRUE(in.valid());
  EXPECT_TRUE(InTwoThreads(kReadChunks, [&in](int i) {
    std::string chunk(kChunkSize, '\0');
    return ReadAt(in.get(), chunk.data(), chunk.size(), OffsetOf(i)) ==
               static_cast<ssize_t>(kChunkSize) &&
           chunk == Chunk(i);
  }));
}

TEST(ReadAt, StopsAtTheEndOfTheFile) {
  ScratchFolder folder;
  const std::string path = folder.Write("frame.tmz", "0123456789");
  const UniqueFd in = OpenForReading(path.c_str());
  ASSERT_TRUE(in.valid());
  const struct Case {
    std::int64_t offset;
    std::size_t count;
    const char* expected;
  } cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {100, 4, ""}};
  for (const Case& c : cases) {
    char buffer[8] = {};
    const ssize_t n = ReadAt(in.get(), buffer, c.count, c.offset);
    EXPECT_EQ(std::string(c.expected), std::string(buffer, n > 0 ? n : 0)) << "at " << c.offset;
    EXPECT_EQ(static_cast<ssize_t>(std::string(c.expected).size()), n) << "at " << c.offset;
  }
}

}  // namespace
}  // namespace vxfer::platform
