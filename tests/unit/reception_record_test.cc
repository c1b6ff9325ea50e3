// A reception's record in its resume base: the volume size and each received volume's size and
// digest, written after the resume text and read back exactly.
#include "run/reception_record.h"

#include <gtest/gtest.h>

#include <string>

#include "run/resume_text.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

ReceivedVolume Volume(std::int32_t size, char fill) {
  ReceivedVolume v;
  v.size = size;
  for (std::size_t i = 0; i < v.digest.size(); ++i) v.digest[i] = static_cast<char>(fill + i * 17);
  return v;
}

TEST(ReceptionRecord, LinesAreWrittenAndReadBackAfterTheResumeText) {
  ReceptionRecord record;
  record.volume_limit = 4096;
  NoteReceivedVolume(record, 1, Volume(4096, '\x01'));
  NoteReceivedVolume(record, 2, Volume(4096, '\xf0'));
  const std::string lines = ReceptionRecordLines(record);
  EXPECT_EQ(lines.substr(0, 9), "00004096\n");
  EXPECT_EQ(lines.substr(9, 14), "0001 00004096 ");
  EXPECT_EQ(lines.size(), 9 + 2 * (kReceptionVolumeLineWidth + 1));

  ResumeText text{};
  ClearResumeText(text);
  testing::TempDir dir;
  const std::string base = dir.File("alvo.tmi");
  ASSERT_TRUE(WriteResumeFile(base, text, lines));
  // The first line is the resume text as a send's base has it.
  ResumeText first{};
  ASSERT_TRUE(ReadResumeLine(base, &first));
  ReceptionRecord back;
  ASSERT_TRUE(ReadReceptionRecord(base, 2, &back));
  EXPECT_EQ(back.volume_limit, 4096);
  EXPECT_EQ(back.volumes, record.volumes);
  // It records two volumes: not one, not three.
  EXPECT_FALSE(ReadReceptionRecord(base, 1, &back));
  EXPECT_FALSE(ReadReceptionRecord(base, 3, &back));
}

TEST(ReceptionRecord, AVolumeReceivedAgainForgetsTheOnesAfterIt) {
  ReceptionRecord record;
  for (int i = 1; i <= 4; ++i) NoteReceivedVolume(record, i, Volume(100 * i, 'a'));
  NoteReceivedVolume(record, 2, Volume(7, 'b'));
  ASSERT_EQ(record.volumes.size(), 2u);
  EXPECT_EQ(record.volumes[0].size, 100);
  EXPECT_EQ(record.volumes[1].size, 7);
}

TEST(ReceptionRecord, CrLfLineEndsAreAccepted) {
  ReceptionRecord record;
  record.volume_limit = 65536;
  NoteReceivedVolume(record, 1, Volume(10, 'c'));
  std::string lines = ReceptionRecordLines(record);
  std::string crlf;
  for (const char c : lines) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ReceptionRecord back;
  ASSERT_TRUE(ParseReceptionRecord(crlf, 1, &back));
  EXPECT_EQ(back.volumes, record.volumes);
}

}  // namespace
}  // namespace vxfer
