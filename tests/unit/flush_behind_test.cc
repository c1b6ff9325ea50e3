// The flushes behind a send's preparation: every file handed over ends flushed and closed, more
// files than flush at once wait their turn, and a failed flush is named and kept until Wait
// reports it.
#include "platform/flush_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "support/open_files.h"
#include "support/temp_dir.h"

namespace vxfer::testing {
namespace {

using platform::FlushBehind;
using platform::UniqueFd;

// Writes `text` into a new file and hands it over open.
void HandWritten(FlushBehind& flushes, const std::string& path, const std::string& text) {
  UniqueFd file = platform::CreateFresh(path.c_str());
  ASSERT_TRUE(file.valid());
  ASSERT_TRUE(platform::WriteFull(file.get(), text.data(), text.size()));
  flushes.Hand(std::move(file), path);
}

TEST(FlushBehindTest, EveryFileHandedOverEndsFlushedAndClosed) {
  TempDir dir;
  FlushBehind flushes;
  std::vector<std::string> paths;
  // More files than flush at once: the later ones wait for a place.
  for (std::size_t i = 0; i < FlushBehind::kInFlight * 3 + 1; ++i) {
    paths.push_back(dir.File("volume" + std::to_string(i)));
    HandWritten(flushes, paths.back(), "bytes of volume " + std::to_string(i));
  }
  std::string failed = "untouched";
  ASSERT_TRUE(flushes.Wait(&failed));
  EXPECT_EQ(failed, "untouched");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_FALSE(ProcessHoldsOpen(paths[i]));
    EXPECT_EQ(ReadFile(paths[i]), "bytes of volume " + std::to_string(i));
  }
  // Nothing handed over since: nothing to report.
  EXPECT_TRUE(flushes.Wait(nullptr));
}

TEST(FlushBehindTest, TheFirstFailureIsNamedAfterTheOthersAreDone) {
  TempDir dir;
  FlushBehind flushes;
  HandWritten(flushes, dir.File("good1"), "one");
  flushes.Hand(UniqueFd(), "the first that fails");  // no file: its flush cannot succeed
  flushes.Hand(UniqueFd(), "the second that fails");
  HandWritten(flushes, dir.File("good2"), "two");
  std::string failed;
  errno = 0;
  EXPECT_FALSE(flushes.Wait(&failed));
  EXPECT_EQ(failed, "the first that fails");
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(ProcessHoldsOpen(dir.File("good1")));
  EXPECT_FALSE(ProcessHoldsOpen(dir.File("good2")));
  EXPECT_EQ(ReadFile(dir.File("good2")), "two");
}

TEST(FlushBehindTest, FilesStillBeingFlushedAreClosedWhenItEnds) {
  TempDir dir;
  {
    FlushBehind flushes;
    HandWritten(flushes, dir.File("left"), "left behind");
  }
  EXPECT_FALSE(ProcessHoldsOpen(dir.File("left")));
  EXPECT_EQ(ReadFile(dir.File("left")), "left behind");
}

}  // namespace
}  // namespace vxfer::testing
