// A reception's sink of blocks: each block the session hands over is decrypted, digested and
// written to the volume file, and joined or restored into the received file's temporary as it
// arrives where that is done; once the volume is complete its digest is checked and the received
// file finished (or restored or joined from the volume files).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "incoming/reception_stream.h"
#include "net/block_sink.h"
#include "platform/file_io.h"

namespace vxfer {

class BlockStage;
class RestoredAsReceived;
struct CryptoState;
struct RunContext;

class ReceivedVolumeSink final : public BlockSink {
 public:
  // The run's paths, transfer records, settings and work buffer serve the volume's end (check,
  // restore, join); the blocks themselves touch only the sink's own writer.
  explicit ReceivedVolumeSink(RunContext& ctx);
  ~ReceivedVolumeSink() override;
  ReceivedVolumeSink(const ReceivedVolumeSink&) = delete;
  ReceivedVolumeSink& operator=(const ReceivedVolumeSink&) = delete;

  // Creates the volume file (ctx.paths.volume_file) fresh and starts the decryption with the
  // header's key and the digest.
  int BeginVolume(const AnnouncedVolume& volume) override;
  int PendingFailure() override;
  // Blocks under 64 KiB are decrypted, digested and written at once (unless the volume is
  // restored as it arrives: that is work for a thread of its own). Larger ones go to a stage
  // of steps (made at the first full batch) while the next ones arrive: a block of a megabyte
  // or more as it is, smaller ones gathered into a batch of a megabyte. A volume of less than a
  // batch is worked on at its end, in the session's thread.
  int Store(std::vector<char>& buffer, std::size_t size, bool last) override;
  // Closes the volume file (a plain volume flushed first: 126 on failure), checks the digest
  // against the server's (62 on a difference), restores the received file (63 with the
  // restorer's result) or joins the plain volumes after the last one (34), and removes a volume
  // file that served only its restoring.
  VolumeEnd FinishVolume() override;

  // What the blocks are worked with: touched by the stage's threads only while it runs.
  struct Writer {
    CryptoState& crypto;
    platform::UniqueFd file;
    // The volume file's bytes in order: straight to the disk where that pays for the volume's
    // block size (platform/direct_io.h), else through the page cache; written behind the
    // session where it works on the blocks itself (incoming/reception_stream.h).
    std::unique_ptr<ReceptionStream> stream;
    // The same bytes into the received file itself, where the volume is joined as it arrives
    // (incoming/joined_as_received.h); null otherwise.
    std::unique_ptr<ReceptionStream> joined;
    // The same bytes restored into the received file, where a compressed volume is restored as
    // it arrives (incoming/restored_as_received.h); null otherwise.
    std::unique_ptr<RestoredAsReceived> restored;
    // Bytes written since the writeback was last started.
    std::size_t written_since_writeback = 0;
  };

 private:
  // Hands `size` bytes at `offset` of `buffer` to the stage (made at the first call) and takes
  // back a buffer to fill; after the last bytes, waits for the stage to finish them.
  int Submit(std::vector<char>& buffer, std::size_t offset, std::size_t size, bool last);
  // The volume's block size, at least 1.
  std::size_t BlockBytes() const;
  // True when the volume's blocks are worked on in the session's thread (WorkHere).
  bool WorkedHere() const;
  // Decrypts, digests and writes `size` bytes in this thread. 0, or the errno value of a write.
  int WorkHere(char* data, std::size_t size);

  RunContext& ctx_;
  Writer writer_;
  int block_size_ = 0;
  int volume_count_ = 1;
  std::int32_t data_size_ = 0;
  std::array<char, 16> expected_digest_{};
  // Small blocks gathered for the stage, and the bytes of them it holds so far.
  std::vector<char> batch_;
  std::size_t batch_fill_ = 0;
  // Ended (its blocks written) before the writer's file is closed.
  std::unique_ptr<BlockStage> stage_;
};

}  // namespace vxfer
