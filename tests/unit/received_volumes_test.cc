// Joining the plain volumes of a reception: each volume checked against what was received for it,
// into a temporary beside the target that takes the target's name only when the server has
// answered; a missing or changed volume or an interruption leaves the volume files and any older
// file of the target's name as they were.
#include "incoming/received_volumes.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "incoming/joined_as_received.h"
#include "incoming/work_files.h"
#include "platform/crypto.h"
#include "platform/reception_file.h"
#include "platform/terminal.h"
#include "run/run_context.h"
#include "support/in_process_run.h"
#include "support/temp_dir.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// The operator presses a key while the joining runs (the pending key is discarded with the
// progress line), then answers the question with `answer`.
class KeyThenAnswer final : public platform::Keyboard {
 public:
  explicit KeyThenAnswer(int answer) : answer_(answer) {}
  bool KeyPressed() override { return !pressed_ && (pressed_ = true); }
  void DiscardPendingKeys() override {}
  int ReadKey(int) override { return answer_; }
  int ReadLine(char*, int) override { return 0; }
  bool available() const override { return true; }

 private:
  int answer_;
  bool pressed_ = false;
};

class ReceivedVolumesTest : public ::testing::Test {
 protected:
  // A reception into "alvo.txt" of `count` plain volumes, at its last volume.
  void SetUp() override {
    RunContext& ctx = run_.ctx();
    ctx.transfer.target_file = run_.WorkFile("alvo.txt");
    ctx.paths.volume_file = run_.WorkFile("alvo.txt.0001.tmc");
    ctx.paths.volume_digits = run_.WorkFile("alvo.txt.").size();
    ctx.settings.compression = 0;
  }
  void Volumes(int count, const std::string& text) {
    run_.ctx().transfer.volume_count = count;
    run_.ctx().transfer.current_volume = count;
    for (int i = 1; i <= count; ++i) {
      WriteFile(Volume(i), text + std::to_string(i));
      NoteReceived(i, text + std::to_string(i));
    }
  }
  // Records volume i as received with these bytes (its size and the server's digest of them).
  void NoteReceived(int i, const std::string& bytes) {
    ReceivedVolume v;
    v.size = static_cast<std::int32_t>(bytes.size());
    const auto sha = platform::Sha256Of(bytes.data(), bytes.size());
    std::copy(sha.begin(), sha.begin() + 16, v.digest.begin());
    NoteReceivedVolume(run_.ctx().transfer.reception, i, v);
  }
  // Joins, and publishes as the session loop does once the server has answered.
  int JoinAndPublish() {
    const int joined = JoinReceivedVolumes(run_.ctx());
    return joined == 1 && PublishReceivedFile(run_.ctx()) ? 1 : 0;
  }
  std::string Volume(int i) { return run_.WorkFile("alvo.txt.000" + std::to_string(i) + ".tmc"); }

  testing::InProcessRun run_;
};

TEST_F(ReceivedVolumesTest, VolumesAreJoinedInOrderAndKeptUntilTheServerConfirms) {
  WriteFile(run_.WorkFile("alvo.txt"), "anterior");
  Volumes(3, "parte");
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  // Joined and on the disk, but under the target's name only once the server has answered.
  EXPECT_EQ("anterior", ReadFile(run_.WorkFile("alvo.txt")));
  EXPECT_EQ("parte1parte2parte3", ReadFile(run_.WorkFile("alvo.txt.tmr")));
  EXPECT_TRUE(PublishReceivedFile(run_.ctx()));
  EXPECT_EQ("parte1parte2parte3", ReadFile(run_.WorkFile("alvo.txt")));
  // The session loop removes them after the server's answer (a lost answer is resumed with -R).
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(FileExists(Volume(i)));
  EXPECT_FALSE(FileExists(run_.WorkFile("alvo.txt.tmr")));
  // Without tracing no progress is shown.
  EXPECT_EQ("", run_.Console());
}

// Volumes of several megabytes: copied chunk by chunk (in the kernel where it can), every byte
// in its place.
TEST_F(ReceivedVolumesTest, LargeVolumesAreJoinedByteForByte) {
  run_.ctx().transfer.volume_count = 3;
  run_.ctx().transfer.current_volume = 3;
  std::string expected;
  for (int i = 1; i <= 3; ++i) {
    std::string bytes((3 << 20) + 1000 * i, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 7 + i) % 251);
    WriteFile(Volume(i), bytes);
    NoteReceived(i, bytes);
    expected += bytes;
  }
  EXPECT_EQ(1, JoinAndPublish());
  EXPECT_TRUE(ReadFile(run_.WorkFile("alvo.txt")) == expected);
}

// A chunk copy tells a failed write from a failed read: the message names the file at fault.
TEST(CopyFileChunk, CopiesAndTellsWhichSideFailed) {
  testing::TempDir dir;
  WriteFile(dir.File("de"), std::string(5000, 'v'));
  std::vector<char> buffer(4096);
  struct Case {
    const char* name;
    std::string out;
    ssize_t first;  // the first chunk's result
    bool write_failed;
  };
  const Case cases[] = {{"a file", dir.File("para"), 4096, false},
                        {"a full device", "/dev/full", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::UniqueFd in(::open(dir.File("de").c_str(), O_RDONLY | O_CLOEXEC));
    const platform::UniqueFd out(::open(c.out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(in.valid() && out.valid());
    bool write_failed = !c.write_failed;
    errno = 0;
    EXPECT_EQ(platform::CopyFileChunk(in.get(), out.get(), buffer, &write_failed), c.first);
    EXPECT_EQ(write_failed, c.write_failed);
    if (c.first < 0) {
      EXPECT_EQ(errno, ENOSPC);
      continue;
    }
    EXPECT_EQ(platform::CopyFileChunk(in.get(), out.get(), buffer, &write_failed), 904);
    EXPECT_EQ(platform::CopyFileChunk(in.get(), out.get(), buffer, &write_failed), 0);
    EXPECT_EQ(ReadFile(dir.File("para")), std::string(5000, 'v'));
  }
}

TEST_F(ReceivedVolumesTest, NothingIsJoinedBeforeTheLastVolumeOrWhenCompressed) {
  Volumes(2, "v");
  run_.ctx().transfer.current_volume = 1;
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  run_.ctx().transfer.current_volume = 2;
  run_.ctx().settings.compression = 1;
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  EXPECT_FALSE(FileExists(run_.WorkFile("alvo.txt")));
  EXPECT_TRUE(FileExists(Volume(1)));
  EXPECT_TRUE(FileExists(Volume(2)));
}

TEST_F(ReceivedVolumesTest, AMissingVolumeLeavesTheVolumesAndTheOlderFile) {
  WriteFile(run_.WorkFile("alvo.txt"), "anterior");
  Volumes(3, "parte");
  std::remove(Volume(2).c_str());
  EXPECT_EQ(0, JoinReceivedVolumes(run_.ctx()));
  EXPECT_EQ("Erro 2 ao abrir \"" + Volume(2) + "\".", std::string(run_.ctx().result.view()));
  EXPECT_NE(run_.Console().find("Erro 2 ao abrir"), std::string::npos);
  EXPECT_EQ("anterior", ReadFile(run_.WorkFile("alvo.txt")));
  EXPECT_TRUE(FileExists(Volume(1)));
  EXPECT_TRUE(FileExists(Volume(3)));
  EXPECT_FALSE(FileExists(run_.WorkFile("alvo.txt.tmr")));
}

// A volume file that no longer holds what was received for it (emptied or cut by a power loss
// before it reached the disk, changed, grown, or never recorded) is not joined: the run fails,
// the older file stays, and the volume files stay for -R, which receives it again.
TEST_F(ReceivedVolumesTest, AVolumeThatDiffersFromWhatWasReceivedIsNotJoined) {
  const struct {
    const char* name;
    std::string volume2;  // what volume file 2 holds at the joining; "*" not recorded at all
  } cases[] = {
      {"emptied", ""},      {"cut short", "parte"}, {"one byte changed", "parte3"},
      {"grown", "parte2x"}, {"not recorded", "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(run_.WorkFile("alvo.txt"), "anterior");
    run_.ctx().transfer.reception.volumes.clear();
    Volumes(3, "parte");
    if (c.volume2 == "*") {
      run_.ctx().transfer.reception.volumes.resize(1);
    } else {
      WriteFile(Volume(2), c.volume2);
    }
    EXPECT_EQ(0, JoinReceivedVolumes(run_.ctx()));
    EXPECT_NE(std::string(run_.ctx().result.view()).find("Volume 2"), std::string::npos)
        << run_.ctx().result.view();
    EXPECT_FALSE(run_.ctx().transfer.received_file_ready);
    EXPECT_TRUE(PublishReceivedFile(run_.ctx()));  // nothing to publish
    EXPECT_EQ("anterior", ReadFile(run_.WorkFile("alvo.txt")));
    EXPECT_FALSE(FileExists(run_.WorkFile("alvo.txt.tmr")));
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(FileExists(Volume(i)));
  }
}

// A joined file the server did not confirm is discarded; an older file of the target's name
// stays as it was.
TEST_F(ReceivedVolumesTest, AJoinedFileWithoutTheServersAnswerIsDiscarded) {
  WriteFile(run_.WorkFile("alvo.txt"), "anterior");
  Volumes(2, "parte");
  ASSERT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  DiscardReceivedFile(run_.ctx());
  EXPECT_FALSE(FileExists(run_.WorkFile("alvo.txt.tmr")));
  EXPECT_TRUE(PublishReceivedFile(run_.ctx()));
  EXPECT_EQ("anterior", ReadFile(run_.WorkFile("alvo.txt")));
}

TEST_F(ReceivedVolumesTest, TracingShowsTheProgressAndAKeyMayInterrupt) {
  run_.ctx().run_flags |= kFlagTrace;
  Volumes(2, "x");
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  EXPECT_NE(run_.Console().find("0002/000000000004"), std::string::npos) << run_.Console();

  // A key, then N: the joining goes on.
  Volumes(2, "y");
  run_.ctx().output.SetKeyboard(std::make_unique<KeyThenAnswer>('N'));
  EXPECT_EQ(1, JoinAndPublish());
  EXPECT_NE(run_.Console().find("Rotina retomada"), std::string::npos);
  EXPECT_EQ("y1y2", ReadFile(run_.WorkFile("alvo.txt")));

  // A key, then S: stopped, nothing replaced, the volumes stay for another try.
  Volumes(2, "z");
  run_.ctx().output.SetKeyboard(std::make_unique<KeyThenAnswer>('S'));
  EXPECT_EQ(0, JoinReceivedVolumes(run_.ctx()));
  EXPECT_NE(run_.Console().find("Rotina interrompida"), std::string::npos);
  EXPECT_EQ("y1y2", ReadFile(run_.WorkFile("alvo.txt")));
  EXPECT_TRUE(FileExists(Volume(1)));
  EXPECT_FALSE(FileExists(run_.WorkFile("alvo.txt.tmr")));
}

// Plain volumes joined into the temporary beside the target as they arrive, in the run that
// receives them all from the first: the last volume finds the file joined without reading the
// volume files back; a run that starts later, a volume out of order, a volume that fails its
// check or a failed run leave no part-joined temporary and fall back to the joining from the
// volume files.
class JoinedAsReceivedTest : public ReceivedVolumesTest {
 protected:
  void SetUp() override {
    ReceivedVolumesTest::SetUp();
    run_.ctx().transfer.volume_count = 3;
  }
  // Volume `volume` arrives with `bytes` (in two pieces) and ends `sound` or not.
  void Arrives(int volume, const std::string& bytes, bool sound = true) {
    RunContext& ctx = run_.ctx();
    ctx.transfer.current_volume = volume;
    auto stream = JoinAsReceived(ctx, 65536, false);
    if (stream) {
      const std::size_t half = bytes.size() / 2;
      ASSERT_TRUE(stream->Write(bytes.data(), half));
      ASSERT_TRUE(stream->Write(bytes.data() + half, bytes.size() - half));
    }
    EndJoinedVolume(ctx, std::move(stream), sound);
    if (sound) NoteReceived(volume, bytes);
  }
  std::string Temporary() { return ReceptionTemporary(run_.ctx().transfer.target_file); }
};

std::string Bytes(std::size_t n, int seed) {
  std::string bytes(n, '\0');
  for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<char>((k * 13 + seed) % 251);
  return bytes;
}

// No volume file is there to read: the file can only have come from the joining as received.
TEST_F(JoinedAsReceivedTest, TheLastVolumeFindsTheFileJoinedWithoutTheVolumeFiles) {
  const std::string a = Bytes((1 << 20) + 4096, 1), b = Bytes(70000, 2), c = Bytes(123, 3);
  Arrives(1, a);
  Arrives(2, b);
  Arrives(3, c);
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  EXPECT_TRUE(PublishReceivedFile(run_.ctx()));
  EXPECT_TRUE(ReadFile(run_.WorkFile("alvo.txt")) == a + b + c);
  EXPECT_FALSE(FileExists(Temporary()));
}

// A volume whose digest did not match gives the joining up: the temporary goes at once, and the
// volume files are joined at the end as before.
TEST_F(JoinedAsReceivedTest, AVolumeThatFailsItsCheckHandsTheJoiningToTheVolumeFiles) {
  const std::string a = Bytes(5000, 1), b = Bytes(9000, 2), c = Bytes(300, 3);
  Arrives(1, a);
  Arrives(2, Bytes(12000, 9), /*sound=*/false);
  EXPECT_FALSE(FileExists(Temporary()));
  Arrives(2, b);
  Arrives(3, c);
  WriteFile(Volume(1), a);
  WriteFile(Volume(2), b);
  WriteFile(Volume(3), c);
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  EXPECT_TRUE(PublishReceivedFile(run_.ctx()));
  EXPECT_TRUE(ReadFile(run_.WorkFile("alvo.txt")) == a + b + c);
}

// A session broken in the middle of a volume (no end for it) and the same volume begun again:
// its bytes are written again at the same place.
TEST_F(JoinedAsReceivedTest, AVolumeBegunAgainIsWrittenAgainAtTheSamePlace) {
  const std::string a = Bytes(5000, 1), b = Bytes(9000, 2);
  Arrives(1, a);
  run_.ctx().transfer.current_volume = 2;
  {
    auto broken = JoinAsReceived(run_.ctx(), 65536, false);
    ASSERT_TRUE(broken);
    ASSERT_TRUE(broken->Write(Bytes(4000, 7).data(), 4000));
    ASSERT_TRUE(broken->Finish());
  }
  run_.ctx().transfer.volume_count = 2;
  Arrives(2, b);
  EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
  EXPECT_TRUE(PublishReceivedFile(run_.ctx()));
  EXPECT_TRUE(ReadFile(run_.WorkFile("alvo.txt")) == a + b);
}

// A run that begins at a later volume (a resume) and a volume out of order give the joining up:
// the volume files are joined as before, and no part-joined temporary stays meanwhile.
TEST_F(JoinedAsReceivedTest, AResumeOrAVolumeOutOfOrderJoinsFromTheVolumeFiles) {
  for (const bool first_arrived : {false, true}) {
    SCOPED_TRACE(first_arrived);
    run_.ctx().transfer.joined_so_far = {};
    run_.ctx().transfer.reception = {};
    const std::string a = Bytes(4000, 1), b = Bytes(5000, 2), c = Bytes(6000, 3);
    WriteFile(Volume(1), a);
    NoteReceived(1, a);
    if (first_arrived) {
      Arrives(1, a);
    } else {
      WriteFile(Temporary(), "left by a run that was killed");
    }
    ASSERT_TRUE(FileExists(Temporary()));
    WriteFile(Volume(2), b);
    NoteReceived(2, b);
    Arrives(3, c);
    EXPECT_FALSE(FileExists(Temporary()));
    WriteFile(Volume(3), c);
    EXPECT_EQ(1, JoinReceivedVolumes(run_.ctx()));
    EXPECT_TRUE(PublishReceivedFile(run_.ctx()));
    EXPECT_TRUE(ReadFile(run_.WorkFile("alvo.txt")) == a + b + c);
  }
}

// A run that ends without the file (the server gone in the middle) takes the part joined away;
// an older file of the target's name stays as it was.
TEST_F(JoinedAsReceivedTest, ARunThatGivesUpLeavesNoPartJoinedFile) {
  WriteFile(run_.WorkFile("alvo.txt"), "anterior");
  Arrives(1, Bytes(8192, 1));
  ASSERT_TRUE(FileExists(Temporary()));
  DiscardReceivedFile(run_.ctx());
  EXPECT_FALSE(FileExists(Temporary()));
  EXPECT_EQ("anterior", ReadFile(run_.WorkFile("alvo.txt")));
}

}  // namespace
}  // namespace vxfer
