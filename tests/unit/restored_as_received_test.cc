// A compressed reception restored as it arrives: only a compressed file received as one volume
// is; a restoring that completes leaves the restored file in the temporary, one that does not
// leaves nothing, and the restoring of the volume file takes over from a failed one with its own
// results.
#include "incoming/restored_as_received.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "incoming/restore.h"
#include "incoming/work_files.h"
#include "platform/compressor.h"
#include "platform/reception_file.h"
#include "run/run_context.h"
#include "support/in_process_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::RecordText;
using testing::WriteFile;

class RestoredAsReceivedTest : public ::testing::Test {
 protected:
  // A compressed reception into "alvo.txt", its volume file written as the sink writes it.
  void SetUp() override {
    RunContext& ctx = run_.ctx();
    ctx.transfer.target_file = run_.WorkFile("alvo.txt");
    ctx.transfer.transaction_number = kTxnReceive;
    ctx.paths.volume_file = run_.WorkFile("alvo.txt.0001.tmc");
    ctx.settings.compression = 1;
    data_ = RecordText(2 * 1048576 + 99);
    WriteFile(run_.WorkFile("plain"), data_);
    std::vector<char> buffer(1 << 20);
    ASSERT_EQ(platform::CompressFile(run_.WorkFile("plain"), ctx.paths.volume_file, buffer), 0);
    volume_ = ReadFile(ctx.paths.volume_file);
    // The sink's descriptor, open for writing: the volume's room is set aside through it.
    volume_fd_ = platform::UniqueFd(::open(ctx.paths.volume_file.c_str(), O_WRONLY | O_CLOEXEC));
  }
  std::unique_ptr<RestoredAsReceived> Begin(int volume_count = 1) {
    return RestoreAsReceived(run_.ctx(), volume_count, volume_fd_.get(),
                             static_cast<std::int64_t>(volume_.size()));
  }
  // The volume's bytes handed over in blocks of 64 KiB.
  static void Feed(RestoredAsReceived& restored, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      restored.Take(bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at));
    }
  }
  std::string Temporary() { return ReceptionTemporary(run_.ctx().transfer.target_file); }

  testing::InProcessRun run_;
  std::string data_;
  std::string volume_;
  platform::UniqueFd volume_fd_;
};

TEST_F(RestoredAsReceivedTest, OnlyACompressedFileInOneVolumeIsRestoredAsItArrives) {
  RunContext& ctx = run_.ctx();
  const struct {
    const char* name;
    int compression;
    int transaction;
    int volume_count;
    bool restored;
  } cases[] = {
      {"a compressed file", 1, kTxnReceive, 1, true},
      {"plain volumes (joined instead)", 0, kTxnReceive, 1, false},
      {"more than one volume", 1, kTxnReceive, 2, false},
      {"a network destination's zip archive", 1, kTxnReceiveNetwork, 1, false},
      {"a configuration (kept in memory)", 1, kTxnDownloadConfig, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.settings.compression = c.compression;
    ctx.transfer.transaction_number = c.transaction;
    const auto restored = Begin(c.volume_count);
    EXPECT_EQ(restored != nullptr, c.restored);
    EXPECT_EQ(FileExists(Temporary()), c.restored);
  }
  EXPECT_FALSE(FileExists(Temporary())) << "a restoring never finished leaves nothing";
}

TEST_F(RestoredAsReceivedTest, ACompleteRestoringIsTheReceivedFileWithoutReadingTheVolume) {
  auto restored = Begin();
  ASSERT_NE(restored, nullptr);
  Feed(*restored, volume_);
  // The volume file is gone: the file can only come from the restoring as received.
  volume_fd_.Reset();
  ASSERT_TRUE(platform::RemoveFile(run_.ctx().paths.volume_file));
  ASSERT_EQ(RestoreReceivedFile(run_.ctx(), std::move(restored)), 0);
  EXPECT_TRUE(run_.ctx().transfer.received_file_ready);
  EXPECT_TRUE(ReadFile(Temporary()) == data_);
}

TEST_F(RestoredAsReceivedTest, AFailedRestoringGivesWayToTheVolumeFile) {
  const struct {
    const char* name;
    std::string fed;
  } cases[] = {
      {"bytes that do not restore", std::string(volume_.size(), 'x')},
      {"a volume cut short", volume_.substr(0, volume_.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_.ctx().transfer.received_file_ready = false;
    auto restored = Begin();
    ASSERT_NE(restored, nullptr);
    Feed(*restored, c.fed);
    ASSERT_EQ(RestoreReceivedFile(run_.ctx(), std::move(restored)), 0);
    EXPECT_TRUE(run_.ctx().transfer.received_file_ready);
    EXPECT_TRUE(ReadFile(Temporary()) == data_);
  }
  // The volume file itself does not restore: its restorer's result, and no temporary.
  WriteFile(run_.ctx().paths.volume_file, std::string(1000, 'x'));
  auto restored = Begin();
  ASSERT_NE(restored, nullptr);
  Feed(*restored, std::string(1000, 'x'));
  EXPECT_GT(RestoreReceivedFile(run_.ctx(), std::move(restored)),
            platform::kCompressorLibraryError);
  EXPECT_FALSE(FileExists(Temporary()));
}

TEST_F(RestoredAsReceivedTest, ARestoringLeftUnfinishedTakesItsPartWithIt) {
  auto restored = Begin();
  ASSERT_NE(restored, nullptr);
  Feed(*restored, volume_.substr(0, volume_.size() - 1000));
  EXPECT_TRUE(FileExists(Temporary()));
  restored.reset();  // a broken session, or a volume that failed its check
  EXPECT_FALSE(FileExists(Temporary()));
}

}  // namespace
}  // namespace vxfer
