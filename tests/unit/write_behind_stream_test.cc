// The stream written by a thread of its own: every byte lands at its place whatever the pieces
// the caller hands over (pieces that fill the thread's piece, cross it, or stay below it), the
// bytes before the start stay, and a write the system refuses is reported to the caller.
#include "platform/write_behind_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace vxfer::platform {
namespace {

using vxfer::testing::RandomBytes;
using vxfer::testing::ReadFile;

TEST(WriteBehindStream, EveryByteLandsAtItsPlace) {
  constexpr std::size_t kPiece = WriteBehindStream::kPiece;
  struct Case {
    std::size_t start;
    std::size_t size;
    std::size_t piece;
  };
  const Case cases[] = {
      {0, 0, 1},                            // nothing
      {0, 100, 7},                          // less than a piece: all at Finish
      {0, 3 * kPiece, kPiece},              // whole pieces
      {5, 3 * kPiece + 12345, 512 * 1024},  // an unaligned start, halves and a tail
      {4096, 2 * kPiece + 1, 3 * kPiece},   // one call larger than several pieces
  };
  for (const bool direct : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "direct " << direct << " start " << c.start << " size "
                                        << c.size << " piece " << c.piece);
      const std::string path = ::testing::TempDir() + "/write_behind.dat";
      const std::string before = RandomBytes(c.start, 1);
      const std::string bytes = RandomBytes(c.size, 2);
      { std::ofstream(path, std::ios::binary | std::ios::trunc) << before; }
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      {
        WriteBehindStream stream(fd, static_cast<std::int64_t>(c.start), direct);
        for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
          ASSERT_TRUE(stream.Write(bytes.data() + at, std::min(c.piece, bytes.size() - at)));
        }
        ASSERT_TRUE(stream.Finish());
      }
      ::close(fd);
      EXPECT_TRUE(ReadFile(path) == before + bytes);
      ::unlink(path.c_str());
    }
  }
}

// A producer that makes its bytes in the stream's own piece (Room, then Fill) in uneven amounts,
// some filling the piece to its end: the file holds them in order.
TEST(WriteBehindStream, BytesMadeInPlaceLandInOrder) {
  const std::string path = ::testing::TempDir() + "/write_behind_in_place.dat";
  const std::string bytes = RandomBytes(4 * WriteBehindStream::kPiece + 777, 4);
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "page cache");
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "ab"; }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      WriteBehindStream stream(fd, 2, direct);
      const std::size_t amounts[] = {1, 131072, 100000, 1 << 20, 3};
      std::size_t at = 0;
      for (int i = 0; at < bytes.size(); ++i) {
        const std::span<char> room = stream.Room();
        ASSERT_FALSE(room.empty());
        const std::size_t n = std::min({amounts[i % 5], room.size(), bytes.size() - at});
        std::copy_n(bytes.data() + at, n, room.data());
        ASSERT_TRUE(stream.Fill(n));
        at += n;
      }
      ASSERT_TRUE(stream.Finish());
    }
    ::close(fd);
    EXPECT_TRUE(ReadFile(path) == "ab" + bytes);
  }
  ::unlink(path.c_str());
}

// The thread's write fails (the descriptor is open for reading only): the caller hears of it,
// at a later Write or at Finish, with the system's errno value.
TEST(WriteBehindStream, ARefusedWriteReachesTheCaller) {
  const std::string path = ::testing::TempDir() + "/write_behind_refused.dat";
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "x"; }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string bytes = RandomBytes(3 * WriteBehindStream::kPiece, 3);
  bool failed = false;
  {
    WriteBehindStream stream(fd, 0, false);
    for (std::size_t at = 0; at < bytes.size() && !failed; at += 65536) {
      failed = !stream.Write(bytes.data() + at, 65536);
    }
    if (!failed) failed = !stream.Finish();
    EXPECT_EQ(errno, EBADF);
  }
  EXPECT_TRUE(failed);
  ::close(fd);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vxfer::platform
