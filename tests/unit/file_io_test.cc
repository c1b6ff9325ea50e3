// The file operations the platform layer offers the layers above: positioned writes that two
// threads may make on one descriptor, creation only where the name is free (never through a
// link), owner-only files for secrets, emptying a file in place, and a file's position and size.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// The byte of chunk `index` of a file written in chunks: each chunk its own pattern, so that a
// chunk at the wrong place shows.
char ChunkByte(int index) { return static_cast<char>('A' + index % 53); }

TEST(WriteAt, TwoThreadsOnOneDescriptorPutEveryChunkInItsPlace) {
  testing::TempDir dir;
  const std::string path = dir.File("volume.0001.tmc");
  // The file comes to 2000 * 512 = 1,024,000 bytes. The pattern repeats every 53 chunks, so chunks
  // 0 and 53 look alike but neighbours always differ.
  constexpr int kChunks = 2000;
  constexpr std::size_t kChunkSize = 512;
  {
    platform::UniqueFd out = platform::CreateFresh(path.c_str());
    ASSERT_TRUE(out.valid()) << std::strerror(errno);
    // One thread the even chunks, the other the odd ones, both on the same descriptor.
    const auto write_every_other = [&out](int first, bool* ok) {
      // The threads share only the descriptor: each has its own flag and its own chunks. Each
      // write names its offset, chunk 3 going to 1536. With a seek followed by a write, one thread
      // could move the position between the other's two calls.
      for (int i = first; i < kChunks && *ok; i += 2) {
        const std::string chunk(kChunkSize, ChunkByte(i));
        *ok = platform::WriteAt(out.get(), chunk.data(), chunk.size(),
                                static_cast<std::int64_t>(i) * kChunkSize);
      }
    };
    bool even_ok = true;
    bool odd_ok = true;
    std::thread even(write_every_other, 0, &even_ok);
    std::thread odd(write_every_other, 1, &odd_ok);
    even.join();
    odd.join();
    ASSERT_TRUE(even_ok && odd_ok) << std::strerror(errno);
  }
  // The descriptor was closed at the end of the block above, so this reads the finished file.
  const std::string written = ReadFile(path);
  ASSERT_EQ(kChunks * kChunkSize, written.size());
  for (int i = 0; i < kChunks; ++i) {
    ASSERT_EQ(std::string(kChunkSize, ChunkByte(i)), written.substr(i * kChunkSize, kChunkSize))
        << "chunk " << i;
  }
}

TEST(WriteAt, LeavesThePositionOfSequentialWritesAlone) {
  testing::TempDir dir;
  const std::string path = dir.File("volume.0002.tmc");
  platform::UniqueFd out = platform::CreateFresh(path.c_str());
  ASSERT_TRUE(out.valid());
  ASSERT_TRUE(platform::WriteFull(out.get(), "head****body", 12));
  // Replaces the four stars at offsets 4 to 7. The position must stay at 12: had it moved to 8,
  // "tail" would land on "body".
  ASSERT_TRUE(platform::WriteAt(out.get(), "SEAL", 4, 4));
  EXPECT_EQ(12, platform::FilePosition(out.get()));
  ASSERT_TRUE(platform::WriteFull(out.get(), "tail", 4));
  EXPECT_EQ("headSEALbodytail", ReadFile(path));
}

TEST(FilePositionAndSize, FollowWritesAndMoves) {
  testing::TempDir dir;
  const std::string path = dir.File("frame.tmz");
  WriteFile(path, "0123456789");
  const platform::UniqueFd in = platform::OpenForReading(path.c_str());
  ASSERT_TRUE(in.valid());
  EXPECT_EQ(10, platform::FileSize(in.get()));
  char two[2];
  ASSERT_EQ(2, platform::ReadFull(in.get(), two, sizeof two));
  EXPECT_EQ(2, platform::FilePosition(in.get()));
  // Going back to 0 makes the second read return "01" again; without the move it would return
  // "23".
  ASSERT_TRUE(platform::SetFilePosition(in.get(), 0));
  ASSERT_EQ(2, platform::ReadFull(in.get(), two, sizeof two));
  EXPECT_EQ("01", std::string(two, 2));
  EXPECT_FALSE(platform::SetFilePosition(in.get(), -1));
  // A size of -1 means failure, with the cause left in errno; an empty file would give 0.
  EXPECT_EQ(-1, platform::FileSize(-1));
  EXPECT_EQ(EBADF, errno);
}

// What stands under a name before CreateNew is asked for it.
TEST(CreateNew, TakesOnlyAFreeNameAndNeverFollowsALink) {
  const struct Case {
    const char* what;
    // Sets up what stands under the name and returns whether that worked. The victim is a second
    // path in the same folder, which only the link cases use.
    bool (*plant)(const std::string& path, const std::string& victim);
    bool created;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) { return true; }, true},
      {"a file",
       [](const std::string& path, const std::string&) {
         WriteFile(path, "planted");
         return true;
       },
       false},
      {"a link to a file",
       [](const std::string& path, const std::string& victim) {
         WriteFile(victim, "victim");
         return ::symlink(victim.c_str(), path.c_str()) == 0;
       },
       false},
      {"a link to nothing",
       [](const std::string& path, const std::string& victim) {
         return ::symlink(victim.c_str(), path.c_str()) == 0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.File("pay.txt.TMP");
    const std::string victim = dir.File("victim.cfg");
    ASSERT_TRUE(c.plant(path, victim));
    // Noted before the call because the two link cases differ: an existing victim must keep its
    // text, and a missing one must not appear, as it would if creation went through the link.
    const bool victim_was_there = FileExists(victim);
    platform::UniqueFd fd = platform::CreateNew(path.c_str());
    EXPECT_EQ(c.created, fd.valid());
    if (!c.created) {
      // The name counts as taken in all three refused cases, even when the link points to nothing.
      // errno is read before the file checks below can change it.
      EXPECT_EQ(EEXIST, errno);
      EXPECT_EQ(victim_was_there, FileExists(victim)) << "a link was followed";
      if (victim_was_there) {
        EXPECT_EQ("victim", ReadFile(victim));
      }
      continue;
    }
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and report on its target.
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
}

TEST(CreateOwnerOnly, NarrowsAnOlderFileAndEmptiesIt) {
  testing::TempDir dir;
  const std::string path = dir.File("vxfer.keys");
  // Longer than the "new" written later, so if the file were not emptied the rest of the old text
  // would still show.
  WriteFile(path, "older, longer secret");
  ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
  // With no umask in the way, the 0600 checked below has to come from the call itself. The umask
  // belongs to the whole process, so it is put back before any assertion can leave the test.
  const mode_t mask = ::umask(0);
  platform::UniqueFd fd = platform::CreateOwnerOnly(path.c_str());
  ::umask(mask);
  ASSERT_TRUE(fd.valid()) << std::strerror(errno);
  ASSERT_TRUE(platform::WriteFull(fd.get(), "new", 3));
  ASSERT_TRUE(fd.Reset());
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ("new", ReadFile(path));
}

TEST(CreateOwnerOnly, ANewFileIsOwnerOnlyWhateverTheUmask) {
  testing::TempDir dir;
  const std::string path = dir.File("vxfer.keys");
  // A usual umask such as 022 would already take write permission from others and could hide part
  // of a mode that is too wide. With 0, the file gets exactly the permissions that were asked for.
  const mode_t mask = ::umask(0);
  const platform::UniqueFd fd = platform::CreateOwnerOnly(path.c_str());
  ::umask(mask);
  ASSERT_TRUE(fd.valid());
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(EmptyFile, EmptiesWhatIsThereAndCreatesNothing) {
  const struct Case {
    const char* what;
    bool linked;       // the name is a link to the file
    bool file_exists;  // the file (or the link's target) is there
  } cases[] = {
      {"a file", false, true},
      {"a link to a file", true, true},
      {"nothing", false, false},
      {"a link to nothing", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string name = dir.File("VXFERCL.LOG");
    // In the linked cases the content lives under a second name and VXFERCL.LOG is only the link.
    // Otherwise both names are the same path.
    const std::string file = c.linked ? dir.File("elsewhere.log") : name;
    if (c.file_exists) WriteFile(file, "older log lines\n");
    if (c.linked) {
      ASSERT_EQ(0, ::symlink(file.c_str(), name.c_str()));
    }
    EXPECT_EQ(c.file_exists, platform::EmptyFile(name.c_str()));
    if (c.file_exists) {
      EXPECT_EQ("", ReadFile(file));
    } else {
      EXPECT_EQ(ENOENT, errno);
      // For a link to nothing this is the link's target, which an open that creates files would
      // have brought into being.
      EXPECT_FALSE(FileExists(file));
    }
    // Emptying must go through the link to the target; replacing the name with a new empty file
    // would pass the content checks but lose the link.
    EXPECT_EQ(c.linked, platform::IsSymbolicLink(name.c_str())) << "the link stays a link";
  }
}

}  // namespace
}  // namespace vxfer
