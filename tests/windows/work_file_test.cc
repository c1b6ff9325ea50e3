// Work files of the Windows program: made anew over whatever stands under their name, never
// reusing a file another process holds nor following a link, and carrying their bytes exactly (a
// file in the C runtime's text mode would turn LF into CR LF on writing and stop reading at
// Ctrl-Z).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

using testing_windows::ScratchFolder;

// The literal is split after \x1a because the D that follows is a hex digit and would be read as
// part of the escape. The explicit length is needed for the embedded NUL, at which a std::string
// built from the bare literal would end.
const std::string kAwkwardBytes(
    "A\r\nB\nC\x1a"
    "D\r\r\n\0\xff",
    12);

// Taking the descriptor by value makes it this call's own, so callers can pass an opener's result
// straight in. An invalid descriptor gives an empty string, as an empty file does, so a match with
// nonempty text also proves that the open worked. A read error ends the loop like the end of the
// file, and what was read so far is returned.
std::string ReadBack(UniqueFd fd) {
  std::string out;
  char chunk[4096];
  ssize_t n;
  while (fd.valid() && (n = ReadFull(fd.get(), chunk, sizeof chunk)) > 0) {
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(WorkFiles, BytesGoOutAndComeBackExactly) {
  ScratchFolder folder;
  const std::string path = folder.File("volume.0001.tmc");
  {
    // The inner block ends the writer's life before the file is opened again, so the reads below
    // meet a finished file that no writer holds.
    UniqueFd out = CreateFresh(path.c_str());
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(WriteFull(out.get(), kAwkwardBytes.data(), kAwkwardBytes.size()));
  }
  EXPECT_EQ(ReadBack(OpenWorkFileForReading(path.c_str())), kAwkwardBytes);
  EXPECT_EQ(ReadBack(OpenForReading(path.c_str())), kAwkwardBytes);
}

// Both creators must satisfy the same check, so they are run through one table of function
// pointers, and the name of the case goes into each failure message.
TEST(WorkFiles, WhatStandsUnderTheNameIsReplacedNotReused) {
  ScratchFolder folder;
  struct Case {
    const char* what;
    UniqueFd (*create)(const char*);
  } cases[] = {{"CreateFresh", CreateFresh}, {"CreateFreshFile", CreateFreshFile}};
  for (const Case& c : cases) {
    // The planted text is longer than the new one on purpose. Writing "new" over the start of a
    // file that was kept would leave "newnted long contents", so the exact comparison below shows
    // that nothing of the old file stayed.
    const std::string path = folder.Write("planted.tmr", "planted long contents");
    {
      UniqueFd out = c.create(path.c_str());
      ASSERT_TRUE(out.valid()) << c.what;
      ASSERT_TRUE(WriteFull(out.get(), "new", 3));
    }
    EXPECT_EQ(ReadBack(OpenForReading(path.c_str())), "new") << c.what;
  }
}

TEST(WorkFiles, AFileAnotherHandleHoldsIsNeitherRemovedNorReused) {
  ScratchFolder folder;
  const std::string path = folder.Write("held.tmz", "held contents");
  // This handle shares reading and writing but not deletion, so Windows refuses to delete the file
  // while it is open. A creator that merely opened and truncated the file could still get in,
  // which is the reuse this test rules out.
  const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // An EXPECT rather than an ASSERT, so that a failure still reaches CloseHandle.
  EXPECT_FALSE(CreateFresh(path.c_str()).valid());
  CloseHandle(held);
  EXPECT_EQ(ReadBack(OpenForReading(path.c_str())), "held contents");
}

TEST(WorkFiles, AFreshFileRefusesOtherWritersWhileItIsWritten) {
  ScratchFolder folder;
  const std::string path = folder.File("volume.0002.tmc");
  UniqueFd out = CreateFresh(path.c_str());
  ASSERT_TRUE(out.valid());
  // This open shares reading and writing itself. Without the write sharing it would fail against
  // the first handle's write access whatever that handle shares, and would prove nothing about
  // CreateFresh.
  const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST(WorkFiles, ANewFileTakesOnlyAFreeName) {
  ScratchFolder folder;
  // The lambdas capture nothing, which lets them convert to the plain function pointer in the
  // table.
  const struct Case {
    const char* what;
    bool (*plant)(const std::string& path);
  } cases[] = {
      {"a file",
       [](const std::string& path) {
         const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
         DWORD written = 0;
         // The validity test comes first so that WriteFile is not called on a failed handle. The 7
         // bytes are the text that the loop below expects to find untouched.
         const bool ok =
             file != INVALID_HANDLE_VALUE && WriteFile(file, "planted", 7, &written, nullptr);
         if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
         return ok;
       }},
      {"a folder",
       [](const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }},
  };
  for (const Case& c : cases) {
    const std::string path = folder.File(std::string("taken by ") + c.what);
    ASSERT_TRUE(c.plant(path)) << c.what;
    EXPECT_FALSE(CreateNew(path.c_str()).valid()) << c.what;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << c.what;
    // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit among them, so a path that
    // vanished skips the content check just as a folder does, and the expectation above reports
    // it.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      EXPECT_EQ(ReadBack(OpenForReading(path.c_str())), "planted") << c.what;
    }
  }
  // The accepting case: without it, a CreateNew that refused every name would pass the loop above.
  const std::string free_name = folder.File("volume.0003.tmc");
  UniqueFd fresh = CreateNew(free_name.c_str());
  ASSERT_TRUE(fresh.valid());
  ASSERT_TRUE(WriteFull(fresh.get(), "new", 3));
  // The descriptor is given up before the file is opened again for reading.
  fresh.Reset();
  EXPECT_EQ(ReadBack(OpenForReading(free_name.c_str())), "new");
}

// A link planted under a work file's name: a new file refuses the name, even when the link
// points nowhere, and a fresh one removes the link, never writing where it points.
TEST(WorkFiles, ALinkUnderTheNameIsNeverFollowed) {
  ScratchFolder folder;
  const std::string victim = folder.Write("victim.cfg", "institution settings");
  const std::string to_victim = folder.File("pay.txt.TMP");
  const std::string to_nowhere = folder.File("pay.txt.tmz");
  // Lets a process without elevation make links where Windows is in Developer Mode.
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Some systems (Wine among them) report success without making the link.
  const auto is_link = [](const std::string& path) {
    // The attributes are those of the link itself, not of its target, so this works for the link
    // that points nowhere too. The invalid value must be ruled out first, since its set bits
    // include the reparse point bit.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  if (!CreateSymbolicLinkA(to_victim.c_str(), victim.c_str(), flags) ||
      !CreateSymbolicLinkA(to_nowhere.c_str(), (victim + ".new").c_str(), flags) ||
      !is_link(to_victim) || !is_link(to_nowhere)) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  EXPECT_FALSE(CreateNew(to_victim.c_str()).valid());
  EXPECT_FALSE(CreateNew(to_nowhere.c_str()).valid());
  // Creating through the dangling link would have brought this target into being.
  EXPECT_EQ(GetFileAttributesA((victim + ".new").c_str()), INVALID_FILE_ATTRIBUTES);
  {
    UniqueFd out = CreateFresh(to_victim.c_str());
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(WriteFull(out.get(), "records", 7));
  }
  EXPECT_EQ(ReadBack(OpenForReading(victim.c_str())), "institution settings");
  EXPECT_EQ(ReadBack(OpenForReading(to_victim.c_str())), "records");
  // The name must now be a plain file. A failed query would not pass either, as the invalid value
  // has the reparse point bit set.
  EXPECT_EQ(GetFileAttributesA(to_victim.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST(WorkFiles, EmptyingTouchesOnlyAFileThatIsThere) {
  ScratchFolder folder;
  const std::string log = folder.Write("VXFERCL.LOG", "older log lines\r\n");
  EXPECT_TRUE(EmptyFile(log.c_str()));
  EXPECT_EQ(ReadBack(OpenForReading(log.c_str())), "");
  const std::string missing = folder.File("missing.log");
  EXPECT_FALSE(EmptyFile(missing.c_str()));
  // An open that creates on demand would leave an empty file here, so the false result alone is
  // not enough.
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WorkFiles, AnOwnerOnlyFileReplacesTheOlderContents) {
  ScratchFolder folder;
  // The older text has 23 bytes and the new contents 12, so a file that was not emptied first
  // would show a leftover tail.
  const std::string keys = folder.Write("vxfer.keys", "an older, longer secret");
  {
    UniqueFd out = CreateOwnerOnly(keys.c_str());
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(WriteFull(out.get(), kAwkwardBytes.data(), kAwkwardBytes.size()));
  }
  EXPECT_EQ(ReadBack(OpenForReading(keys.c_str())), kAwkwardBytes);
}

// The source comes first and the target second. The last check, that the temporary name is gone,
// tells a move from a copy.
TEST(WorkFiles, PublishingReplacesAnOlderFileWhole) {
  ScratchFolder folder;
  const std::string target = folder.Write("received.txt", "an older, longer file of that name");
  const std::string temporary = folder.Write("received.txt.tmr", kAwkwardBytes);
  ASSERT_TRUE(PublishFile(temporary, target));
  EXPECT_EQ(ReadBack(OpenForReading(target.c_str())), kAwkwardBytes);
  EXPECT_EQ(GetFileAttributesA(temporary.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vxfer::platform
