// The stream writer: every byte lands at its place whatever the start, the piece sizes and the
// file system, written straight to the disk or through the page cache; bytes before the start stay;
// the descriptor comes back as it was given, positioned at the stream's end; a refused write is
// reported, never hidden.
#include "platform/stream_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace vxfer::platform {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The folders the stream is tried in: the build's own disk, and memory (where direct writes may
// be refused, so that the ordinary way is taken).
std::vector<std::string> Folders() {
  std::vector<std::string> folders{::testing::TempDir()};
  if (std::filesystem::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  return folders;
}

TEST(StreamWriter, EveryByteLandsAtItsPlace) {
  constexpr std::size_t kMiB = StreamWriter::kChunk;
  struct Case {
    std::size_t start;  // bytes already in the file before the stream
    std::size_t size;
    std::size_t piece;  // the stream handed over in pieces of this size
  };
  const Case cases[] = {
      {0, 0, 1},                       // nothing
      {0, 1, 1},                       // less than a disk block
      {0, 4096, 4096},                 // exactly one block
      {0, kMiB, 8192},                 // exactly one chunk, in small pieces
      {0, 3 * kMiB + 17, 65536},       // chunks and a short tail
      {224, 2 * kMiB + 5, 1 << 20},    // a volume file's head before the stream
      {224, 100, 7},                   // all of it before the first boundary
      {4096, kMiB + 4096, 1000},       // an aligned start past some bytes
      {5000, 5 * kMiB + 1, 3 * kMiB},  // pieces larger than the chunk
  };
  for (const std::string& folder : Folders()) {
    for (const Case& c : cases) {
      for (const bool direct : {true, false}) {
        SCOPED_TRACE(folder + " start " + std::to_string(c.start) + " size " +
                     std::to_string(c.size) + " piece " + std::to_string(c.piece) +
                     (direct ? " direct" : " through the page cache"));
        const std::string path = folder + "/stream_writer_case";
        const std::string head = Pattern(c.start, 1);
        const std::string body = Pattern(c.size, 2);
        UniqueFd fd = CreateFresh(path.c_str());
        ASSERT_TRUE(fd.valid());
        ASSERT_TRUE(WriteFull(fd.get(), head.data(), head.size()));
        const int flags_before = ::fcntl(fd.get(), F_GETFL);
        {
          StreamWriter stream(fd.get(), static_cast<std::int64_t>(c.start), direct);
          for (std::size_t at = 0; at < body.size(); at += c.piece) {
            ASSERT_TRUE(stream.Write(body.data() + at, std::min(c.piece, body.size() - at)));
          }
          ASSERT_TRUE(stream.Finish());
          EXPECT_EQ(stream.end(), static_cast<std::int64_t>(c.start + c.size));
        }
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL), flags_before);
        EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(c.start + c.size));
        // The descriptor goes on as an ordinary one after the stream.
        ASSERT_TRUE(WriteFull(fd.get(), "end", 3));
        ASSERT_TRUE(fd.Reset());
        EXPECT_TRUE(ReadWhole(path) == head + body + "end");
        ::unlink(path.c_str());
      }
    }
  }
}

// A chunk or more handed over from memory on the disk's boundary is written from there: the
// bytes land at their place whether the stream's offset, the writer's buffer or the file system
// let that happen or not.
TEST(StreamWriter, ChunksFromAlignedMemoryLandAtTheirPlace) {
  constexpr std::size_t kMiB = StreamWriter::kChunk;
  constexpr std::size_t kAlign = StreamWriter::kAlignment;
  const std::string body = Pattern(4 * kMiB + 3 * kAlign + 11, 3);
  std::unique_ptr<char, decltype(&std::free)> aligned(
      static_cast<char*>(std::aligned_alloc(kAlign, 5 * kMiB)), &std::free);
  ASSERT_NE(aligned, nullptr);
  std::memcpy(aligned.get(), body.data(), body.size());
  // The pieces, one after the other. From a stream start of 0, the first and the fourth start
  // on the boundary with nothing held (straight from memory, the fourth with a tail held back);
  // the second and third go through the buffer and fill it to its end. From 224, every piece
  // goes through the buffer.
  const std::size_t pieces[] = {kMiB, kMiB - 100, 100, kMiB + kAlign + 11, kMiB + 2 * kAlign};
  for (const std::string& folder : Folders()) {
    for (const std::size_t start : {std::size_t{0}, std::size_t{224}}) {
      SCOPED_TRACE(folder + " start " + std::to_string(start));
      const std::string path = folder + "/stream_writer_aligned";
      const std::string head = Pattern(start, 1);
      UniqueFd fd = CreateFresh(path.c_str());
      ASSERT_TRUE(fd.valid());
      ASSERT_TRUE(WriteFull(fd.get(), head.data(), head.size()));
      {
        StreamWriter stream(fd.get(), static_cast<std::int64_t>(start), true);
        std::size_t at = 0;
        for (const std::size_t size : pieces) {
          ASSERT_TRUE(stream.Write(aligned.get() + at, size));
          at += size;
        }
        ASSERT_EQ(at, body.size());
        ASSERT_TRUE(stream.Finish());
      }
      ASSERT_TRUE(fd.Reset());
      EXPECT_TRUE(ReadWhole(path) == head + body);
      ::unlink(path.c_str());
    }
  }
}

TEST(StreamWriter, AStreamOverLongerContentReplacesOnlyItsOwnBytes) {
  const std::string path = ::testing::TempDir() + "/stream_writer_over";
  const std::string old = Pattern(3 << 20, 3);
  const std::string body = Pattern(1 << 20, 4);
  UniqueFd fd = CreateFresh(path.c_str());
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(WriteFull(fd.get(), old.data(), old.size()));
  StreamWriter stream(fd.get(), 1000);
  ASSERT_TRUE(stream.Write(body.data(), body.size()));
  ASSERT_TRUE(stream.Finish());
  ASSERT_TRUE(fd.Reset());
  std::string expected = old;
  expected.replace(1000, body.size(), body);
  EXPECT_TRUE(ReadWhole(path) == expected);
  ::unlink(path.c_str());
}

TEST(StreamWriter, ARefusedWriteIsReportedAndTheStreamStaysBroken) {
  // A descriptor open for reading only refuses every write, direct or not.
  const std::string path = ::testing::TempDir() + "/stream_writer_refused";
  { UniqueFd created = CreateFresh(path.c_str()); }
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "through the page cache");
    UniqueFd fd = OpenForReading(path.c_str());
    ASSERT_TRUE(fd.valid());
    const std::string body = Pattern(2 << 20, 5);
    StreamWriter stream(fd.get(), 0, direct);
    EXPECT_FALSE(stream.Write(body.data(), body.size()));
    EXPECT_NE(errno, 0);
    EXPECT_FALSE(stream.Write(body.data(), 1));
    EXPECT_FALSE(stream.Finish());
  }
  ::unlink(path.c_str());
}

TEST(StreamWriter, AShortTailIsNotLostWhenOnlyFinishWritesIt) {
  const std::string path = ::testing::TempDir() + "/stream_writer_tail";
  const std::string body = Pattern(4095, 6);
  UniqueFd fd = CreateFresh(path.c_str());
  ASSERT_TRUE(fd.valid());
  StreamWriter stream(fd.get(), 0);
  ASSERT_TRUE(stream.Write(body.data(), body.size()));
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_size, 0);  // held until Finish
  ASSERT_TRUE(stream.Finish());
  ASSERT_TRUE(fd.Reset());
  EXPECT_TRUE(ReadWhole(path) == body);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vxfer::platform
