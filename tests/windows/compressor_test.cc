// The volume compressor of the Windows program: zstd as a DLL beside the executable, files in
// binary mode (a text-mode file would change every line end it carries).
#include "platform/compressor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_io.h"
#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

// Reads until ReadFull returns 0 or an error. A file that cannot be opened gives the same empty
// string as an empty file, so callers that need contents check the size or compare the bytes.
std::string ReadWhole(const std::string& path) {
  UniqueFd fd = OpenForReading(path.c_str());
  std::string out;
  char chunk[65536];
  ssize_t n;
  while (fd.valid() && (n = ReadFull(fd.get(), chunk, sizeof chunk)) > 0) {
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(CompressorWindows, RecordsWithLineEndsAndControlBytesComeBackExactly) {
  testing_windows::ScratchFolder folder;
  std::string records;
  for (int i = 0; i < 20000; ++i) {
    records += "0012345678" + std::to_string(i) + " REGISTRO\r\n";
    // The length 5 is given because the text holds a NUL, at which a plain literal would end. The
    // bytes go in at i = 0, 1000, ..., 19000, so 20 times.
    if (i % 1000 == 0) records += std::string("\n\r\x1a\0\xff", 5);  // lone ends, ^Z, NUL
  }
  const std::string source = folder.Write("doc.txt", records);
  std::vector<char> buffer(1 << 20);
  ASSERT_EQ(CompressFile(source, folder.File("doc.tmz"), buffer), 0);
  const std::string frame = ReadWhole(folder.File("doc.tmz"));
  ASSERT_GE(frame.size(), 4u);
  EXPECT_EQ(frame.substr(0, 4), std::string("\x28\xb5\x2f\xfd", 4));  // a zstd frame
  // The records come to 508990 bytes (420000 fixed, 88890 digits of i, 100 control bytes), so the
  // frame must stay below 127247.
  EXPECT_LT(frame.size(), records.size() / 4);
  ASSERT_EQ(DecompressFile(folder.File("doc.tmz"), folder.File("back.txt"), buffer), 0);
  EXPECT_EQ(ReadWhole(folder.File("back.txt")), records);
}

TEST(CompressorWindows, TruncatedFrameFailsAndLeavesNoTarget) {
  testing_windows::ScratchFolder folder;
  const std::string source = folder.Write("doc.txt", std::string(100000, 'x'));
  std::vector<char> buffer(1 << 20);
  ASSERT_EQ(CompressFile(source, folder.File("doc.tmz"), buffer), 0);
  const std::string frame = ReadWhole(folder.File("doc.tmz"));
  // The cut is at the end, so the frame still begins with a valid header and the failure comes
  // only when the input runs out.
  folder.Write("cut.tmz", frame.substr(0, frame.size() - 3));
  EXPECT_EQ(DecompressFile(folder.File("cut.tmz"), folder.File("back.txt"), buffer),
            kCompressorTruncated);
  EXPECT_TRUE(ReadWhole(folder.File("back.txt")).empty());
}

TEST(FileIoWindows, ReplaceFileIsBinaryAndWhole) {
  testing_windows::ScratchFolder folder;
  const std::string path = folder.Write("AXFERCL.NUM", "old\r\n");
  std::string error;
  // 11 bytes: eight digits, a lone line feed, a NUL and 0x1a. Text mode would turn the line feed
  // into CR LF, and a write that stopped at the NUL would lose the last two bytes.
  ASSERT_TRUE(ReplaceFile(path, std::string("12345678\n\0\x1a", 11), 0600, &error)) << error;
  EXPECT_EQ(ReadWhole(path), std::string("12345678\n\0\x1a", 11));
}

}  // namespace
}  // namespace vxfer::platform
