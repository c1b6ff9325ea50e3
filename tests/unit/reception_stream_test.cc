// A reception's stream, written by the caller's thread or behind it, straight to the disk or
// through the page cache: every byte lands at its place after the bytes already there and the
// stream's end counts the bytes handed over; a file that refuses the writes fails the stream
// with the system's errno value, at a later Write or at Finish.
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

TEST(ReceptionStream, BytesLandAfterWhatIsThereOrTheRefusalReachesTheCaller) {
  const std::string path = ::testing::TempDir() + "/reception_stream.dat";
  const std::string before = RandomBytes(12345, 1);
  const std::string bytes = RandomBytes(3 * 1048576 + 8000, 2);
  for (const bool refused : {false, true}) {
    for (const bool behind : {false, true}) {
      for (const bool direct : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "refused " << refused << " behind " << behind << " direct " << direct);
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << before; }
        const int fd = ::open(path.c_str(), (refused ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        bool ok = true;
        {
          ReceptionStream stream(fd, static_cast<std::int64_t>(before.size()), direct, behind);
          // Blocks of a small reception, as the session hands them over.
          for (std::size_t at = 0; ok && at < bytes.size(); at += 8192) {
            ok = stream.Write(bytes.data() + at, std::min<std::size_t>(8192, bytes.size() - at));
          }
          ok = ok && stream.Finish();
          if (ok) {
            EXPECT_EQ(stream.end(), static_cast<std::int64_t>(before.size() + bytes.size()));
          } else {
            EXPECT_EQ(errno, EBADF);
          }
        }
        ::close(fd);
        EXPECT_EQ(ok, !refused);
        EXPECT_TRUE(ReadFile(path) == (refused ? before : before + bytes));
      }
    }
  }
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vxfer
