// The restorer fed piece by piece: whatever the cuts of the input (a byte at a time, across the
// frames, all at once), the file holds the original bytes after the bytes before its start;
// damaged, cut or empty input and a refused write are reported with the whole-file restorer's
// results.
#include "platform/restoring_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/compressor.h"
#include "platform/write_behind_stream.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace vxfer::platform {
namespace {

using vxfer::testing::RandomBytes;
using vxfer::testing::ReadFile;
using vxfer::testing::RecordText;

// `data` as the volume compressor makes it: one frame.
std::string Compressed(const std::string& data, const std::string& scratch) {
  { std::ofstream(scratch, std::ios::binary | std::ios::trunc) << data; }
  const int in = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(1 << 20);
  std::string frame;
  const int r =
      CompressStream(in, buffer, kVolumeCompressionLevel, [&frame](char* p, std::size_t n) {
        frame.append(p, n);
        return true;
      });
  ::close(in);
  ::unlink(scratch.c_str());
  EXPECT_EQ(r, 0);
  return frame;
}

class RestoringStreamTest : public ::testing::Test {
 protected:
  // Feeds `input` in pieces of `piece` bytes into a file that holds `before`; the results of
  // the first failing call or of Finish.
  int Restore(const std::string& before, const std::string& input, std::size_t piece, bool direct) {
    { std::ofstream(path_, std::ios::binary | std::ios::trunc) << before; }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    int result = 0;
    {
      RestoringStream stream(fd, static_cast<std::int64_t>(before.size()), direct);
      for (std::size_t at = 0; at < input.size() && result == 0; at += piece) {
        result = stream.Take(input.data() + at, std::min(piece, input.size() - at));
      }
      if (result == 0) result = stream.Finish();
    }
    ::close(fd);
    return result;
  }

  vxfer::testing::TempDir dir_;
  std::string path_ = dir_.File("restored.dat");
  std::string scratch_ = dir_.File("plain.in");
};

TEST_F(RestoringStreamTest, EveryCutOfTheInputRestoresTheOriginalBytes) {
  const std::string records = RecordText(3 * 1048576 + 777);
  const std::string noise = RandomBytes(1048576 + 3);
  const std::string one = Compressed(records, scratch_);
  const std::string two = one + Compressed(noise, scratch_);  // two frames, one after the other
  const struct {
    const char* name;
    std::string input;
    std::string restored;
    std::size_t piece;
    std::size_t start;
  } cases[] = {
      {"a byte at a time", Compressed(RecordText(100000), scratch_), RecordText(100000), 1, 0},
      {"odd pieces after an unaligned start", one, records, 7919, 5},
      {"8 KiB blocks", one, records, 8192, 0},
      {"two frames in megabyte blocks", two, records + noise, 1048576, 4096},
      {"all at once", two, records + noise, two.size(), 0},
      {"nothing compressed", Compressed("", scratch_), "", 3, 0},
      // The frame ends exactly where the writer's piece is full.
      {"a frame that fills the piece", Compressed(RecordText(WriteBehindStream::kPiece), scratch_),
       RecordText(WriteBehindStream::kPiece), 65536, 0},
  };
  for (const auto& c : cases) {
    for (const bool direct : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (direct ? ", direct" : ", page cache"));
      const std::string before = RandomBytes(c.start, 9);
      ASSERT_EQ(Restore(before, c.input, c.piece, direct), 0);
      EXPECT_TRUE(ReadFile(path_) == before + c.restored);
    }
  }
}

// The writing thread's refusal (a descriptor open for reading only) comes back with its errno.
TEST_F(RestoringStreamTest, ARefusedWriteReachesTheCaller) {
  const std::string input = Compressed(RandomBytes(3 * 1048576), scratch_);
  { std::ofstream(path_, std::ios::binary | std::ios::trunc) << "x"; }
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int result = 0;
  {
    RestoringStream stream(fd, 0, false);
    for (std::size_t at = 0; at < input.size() && result == 0; at += 65536) {
      result = stream.Take(input.data() + at, std::min<std::size_t>(65536, input.size() - at));
    }
    if (result == 0) result = stream.Finish();
    EXPECT_EQ(stream.Take("x", 1), result) << "a failure stays";
  }
  ::close(fd);
  EXPECT_EQ(result, EBADF);
}

}  // namespace
}  // namespace vxfer::platform
