// Work files of the Windows program: made anew over whatever stands under their name, never
// reusing a file another process holds, and carrying their bytes exactly (a file in the C
// runtime's text mode would turn LF into CR LF on writing and stop reading at Ctrl-Z).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

using testing_windows::ScratchFolder;

const std::string kAwkwardBytes(
    "A\r\nB\nC\x1a"
    "D\r\r\n\0\xff",
    12);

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
    UniqueFd out = CreateFresh(path.c_str());
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(WriteFull(out.get(), kAwkwardBytes.data(), kAwkwardBytes.size()));
  }
  EXPECT_EQ(ReadBack(OpenWorkFileForReading(path.c_str())), kAwkwardBytes);
  EXPECT_EQ(ReadBack(OpenForReading(path.c_str())), kAwkwardBytes);
}

TEST(WorkFiles, WhatStandsUnderTheNameIsReplacedNotReused) {
  ScratchFolder folder;
  struct Case {
    const char* what;
    UniqueFd (*create)(const char*);
  } cases[] = {{"CreateFresh", CreateFresh}, {"CreateFreshFile", CreateFreshFile}};
  for (const Case& c : cases) {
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
  const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CreateFresh(path.c_str()).valid());
  CloseHandle(held);
  EXPECT_EQ(ReadBack(OpenForReading(path.c_str())), "held contents");
}

TEST(WorkFiles, AFreshFileRefusesOtherWritersWhileItIsWritten) {
  ScratchFolder folder;
  const std::string path = folder.File("volume.0002.tmc");
  UniqueFd out = CreateFresh(path.c_str());
  ASSERT_TRUE(out.valid());
  const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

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
