// The stream reader: the bytes of a file from any offset in any piece sizes, whatever the file
// system, read straight from the disk or through the page cache; the end of the file as ReadFull
// gives it, also when the file is cut short while it is read; the descriptor comes back as it was
// given.
#include "platform/stream_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "support/sample_data.h"

namespace vxfer::platform {
namespace {

std::vector<std::string> Folders() {
  std::vector<std::string> folders{::testing::TempDir()};
  if (std::filesystem::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  return folders;
}

void Write(const std::string& path, const std::string& bytes) {
  UniqueFd fd = CreateFresh(path.c_str());
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(WriteFull(fd.get(), bytes.data(), bytes.size()));
  ASSERT_TRUE(fd.Reset());
}

TEST(StreamReader, ReadsTheFileFromAnyOffsetInAnyPieces) {
  constexpr std::size_t kMiB = StreamReader::kChunk;
  const std::string bytes = testing::RandomBytes(3 * kMiB + 4321);
  struct Case {
    std::size_t offset;
    std::size_t piece;
  };
  const Case cases[] = {{0, 1 << 20},      {224, 1 << 20},       {224, 8192},
                        {4096, 1000},      {kMiB - 1, 3 * kMiB}, {bytes.size() - 5, 64},
                        {bytes.size(), 10}};
  for (const std::string& folder : Folders()) {
    const std::string path = folder + "/stream_reader_case";
    Write(path, bytes);
    for (const Case& c : cases) {
      for (const bool direct : {true, false}) {
        SCOPED_TRACE(folder + " offset " + std::to_string(c.offset) + " piece " +
                     std::to_string(c.piece) + (direct ? " direct" : " through the page cache"));
        UniqueFd fd = OpenForReading(path.c_str());
        ASSERT_TRUE(fd.valid());
        const int flags_before = ::fcntl(fd.get(), F_GETFL);
        std::string seen;
        {
          StreamReader reader(fd.get(), static_cast<std::int64_t>(c.offset), direct);
          std::vector<char> piece(c.piece);
          for (;;) {
            const ssize_t n = reader.Read(piece.data(), piece.size());
            ASSERT_GE(n, 0);
            seen.append(piece.data(), static_cast<std::size_t>(n));
            // Short only at the end of the file.
            if (static_cast<std::size_t>(n) < piece.size()) break;
          }
          EXPECT_EQ(reader.Read(piece.data(), piece.size()), 0);  // and again at the end
        }
        EXPECT_TRUE(seen == bytes.substr(c.offset));
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL), flags_before);
      }
    }
    ::unlink(path.c_str());
  }
}

TEST(StreamReader, AFileCutShortEndsWhereItNowEnds) {
  const std::string path = ::testing::TempDir() + "/stream_reader_cut";
  const std::string bytes = testing::RandomBytes(5 << 20);
  Write(path, bytes);
  UniqueFd fd = OpenForReading(path.c_str());
  StreamReader reader(fd.get(), 0);
  std::vector<char> piece(1 << 20);
  ASSERT_EQ(reader.Read(piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  ASSERT_EQ(::truncate(path.c_str(), (2 << 20) + 100), 0);
  std::string rest;
  for (;;) {
    const ssize_t n = reader.Read(piece.data(), piece.size());
    ASSERT_GE(n, 0);
    if (n == 0) break;
    rest.append(piece.data(), static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(rest == bytes.substr(1 << 20, (1 << 20) + 100));
  ::unlink(path.c_str());
}

TEST(StreamReader, AnErrorIsReportedAsReadFullReportsIt) {
  // A descriptor open for writing only cannot be read.
  const std::string path = ::testing::TempDir() + "/stream_reader_error";
  UniqueFd fd = CreateFresh(path.c_str());
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(WriteFull(fd.get(), "data", 4));
  StreamReader reader(fd.get(), 0);
  char piece[16];
  EXPECT_EQ(reader.Read(piece, sizeof piece), -1);
  EXPECT_EQ(errno, EBADF);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vxfer::platform
