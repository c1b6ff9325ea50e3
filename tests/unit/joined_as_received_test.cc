// Plain volumes joined into the temporary beside the target as they arrive, in the run that
// receives them all from the first: the last volume finds the file joined without reading the
// volume files back; a volume that comes again lands at the same place; a run that starts later,
// a volume out of order or a failed run leave no part-joined temporary and fall back to the
// joining from the volume files.
#include "incoming/joined_as_received.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "incoming/received_volumes.h"
#include "incoming/work_files.h"
#include "platform/crypto.h"
#include "run/run_context.h"
#include "support/in_process_run.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

class JoinedAsReceivedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunContext& ctx = run_.ctx();
    ctx.transfer.target_file = run_.WorkFile("alvo.txt");
    ctx.paths.volume_file = run_.WorkFile("alvo.txt.0001.tmc");
    ctx.paths.volume_digits = run_.WorkFile("alvo.txt.").size();
    ctx.settings.compression = 0;
    ctx.transfer.volume_count = 3;
  }
  // Volume `volume` arrives with `bytes` (in two pieces) and ends `sound` or not.
  void Arrives(int volume, const std::string& bytes, bool sound = true) {
    RunContext& ctx = run_.ctx();
    ctx.transfer.current_volume = volume;
    auto stream = JoinAsReceived(ctx, 65536);
    if (stream) {
      const std::size_t half = bytes.size() / 2;
      ASSERT_TRUE(stream->Write(bytes.data(), half));
      ASSERT_TRUE(stream->Write(bytes.data() + half, bytes.size() - half));
    }
    EndJoinedVolume(ctx, std::move(stream), sound);
    if (sound) NoteReceived(volume, bytes);
  }
  // Records volume i as received with these bytes (its size and the server's digest of them).
  void NoteReceived(int i, const std::string& bytes) {
    ReceivedVolume v;
    v.size = static_cast<std::int32_t>(bytes.size());
    const auto sha = platform::Sha256Of(bytes.data(), bytes.size());
    std::copy(sha.begin(), sha.begin() + 16, v.digest.begin());
    NoteReceivedVolume(run_.ctx().transfer.reception, i, v);
  }
  std::string Volume(int i) { return run_.WorkFile("alvo.txt.000" + std::to_string(i) + ".tmc"); }
  std::string Temporary() { return ReceptionTemporary(run_.ctx().transfer.target_file); }

  testing::InProcessRun run_;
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
    auto broken = JoinAsReceived(run_.ctx(), 65536);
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
