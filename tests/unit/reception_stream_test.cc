// A reception's stream lands every byte at its place after the bytes already there, written by
// the caller's thread or behind it, and counts its end as the bytes handed over; a write the
// system refuses reaches the caller either way.
#include "incoming/reception_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::RandomBytes;
using testing::ReadFile;

TEST(ReceptionStream, EveryByteLandsAfterWhatIsThereEitherWay) {
  const std::string path = ::testing::TempDir() + "/reception_stream.dat";
  const std::string before = RandomBytes(12345, 1);
  const std::string bytes = RandomBytes(3 * 1048576 + 8000, 2);
  for (const bool behind : {false, true}) {
    for (const bool direct : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "behind " << behind << " direct " << direct);
      { std::ofstream(path, std::ios::binary | std::ios::trunc) << before; }
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      {
        ReceptionStream stream(fd, static_cast<std::int64_t>(before.size()), direct, behind);
        for (std::size_t at = 0; at < bytes.size(); at += 8192) {
          ASSERT_TRUE(
              stream.Write(bytes.data() + at, std::min<std::size_t>(8192, bytes.size() - at)));
        }
        ASSERT_TRUE(stream.Finish());
        EXPECT_EQ(stream.end(), static_cast<std::int64_t>(before.size() + bytes.size()));
      }
      ::close(fd);
      EXPECT_TRUE(ReadFile(path) == before + bytes);
    }
  }
  ::unlink(path.c_str());
}

TEST(ReceptionStream, ARefusedWriteReachesTheCallerEitherWay) {
  const std::string path = ::testing::TempDir() + "/reception_stream_refused.dat";
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "x"; }
  const std::string bytes = RandomBytes(3 * 1048576, 3);
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind" : "here");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // every write is refused
    ASSERT_GE(fd, 0);
    bool failed = false;
    {
      ReceptionStream stream(fd, 0, false, behind);
      for (std::size_t at = 0; at < bytes.size() && !failed; at += 8192) {
        failed = !stream.Write(bytes.data() + at, 8192);
      }
      if (!failed) failed = !stream.Finish();
      EXPECT_EQ(errno, EBADF);
    }
    EXPECT_TRUE(failed);
    ::close(fd);
  }
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vxfer
