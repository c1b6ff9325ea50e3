// One volume of a sent file arriving on the server: each block is decrypted with the volume's
// key, added to the volume's digest, restored (PayloadDecoder) and written into the joined file
// at the place where the volume begins, so that checking the last block needs no second pass.
// What a compressed payload restores to is written on the block pool, in pieces of a megabyte,
// while the next pieces are restored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file_io.h"
#include "protocol/block_pipeline.h"
#include "protocol/payload_decoder.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {

// How a volume's restored bytes are taken.
enum class VolumeIntake {
  kAppend,      // written into joined_path at start, past the bytes already accepted
  kVerifyOnly,  // an accepted volume sent again with its recorded digest: checked, not written
  kSideFile,    // an accepted volume sent again with another digest: joined_path is a side file
                // created fresh, holding a copy of the first `start` bytes of prefix_path
};

struct VolumeTarget {
  VolumeIntake intake = VolumeIntake::kAppend;
  std::string joined_path;                // the joined file being built (or the side file)
  std::string prefix_path;                // a side file's copy of the bytes before the volume
  std::int64_t start = 0;                 // offset of the volume's first restored byte in it
  std::int64_t payload_size = 0;          // encrypted bytes the volume announced
  std::int64_t plain_size = 0;            // bytes the volume restores to (volume header offset 80)
  std::array<std::uint8_t, 16> key{};     // the volume's cipher key (header offset 96)
  std::array<std::uint8_t, 16> digest{};  // digest of the payload before encryption (offset 112)
  PayloadForm form = PayloadForm::kPlain;
  // The session's block size: a plain payload reaches the joined file in pieces of this size.
  std::size_t block_size = std::size_t{1} << 20;
  std::string spool_path;     // where a zip archive waits until it is whole
  BlockPool* pool = nullptr;  // writes a compressed payload's restored bytes; none: written at once
};

class VolumeJoiner final : private PlainSink {
 public:
  explicit VolumeJoiner(VolumeTarget target);
  ~VolumeJoiner();
  VolumeJoiner(const VolumeJoiner&) = delete;
  VolumeJoiner& operator=(const VolumeJoiner&) = delete;

  // Opens the joined file and cuts it at the volume's start: whatever an interrupted earlier
  // attempt at this volume (or a later one) left there goes. A file that holds fewer bytes than
  // the start is never filled up: kResultOutOfOrder. Returns 0, or the result code with a reason.
  [[nodiscard]] int Open(std::string* error);
  // Takes the next block (decrypted in place). Returns 0, or the result code that ends the
  // volume at once: kResultSizeMismatch past the announced size, kResultStorageFailed for a
  // write error. Data that does not restore (or restores to more than the plain size) is
  // reported by Finish, after the digest check. Add is Decrypt followed by Restore; the two
  // halves may run in two threads, each taking the blocks in order.
  [[nodiscard]] int Add(char* data, std::size_t length);
  // The first half: the size check, the decryption in place and the digest.
  [[nodiscard]] int Decrypt(char* data, std::size_t length);
  // The second half: the restoration of the decrypted block into the joined file.
  [[nodiscard]] int Restore(const char* data, std::size_t length);
  // After the last block: 0 when the payload size, the digest, the restoration and the plain
  // size all match, checked in that order (the volume's bytes are then in the joined file, on
  // the disk); else the result code, and the joined file is cut back to the volume's start. A
  // volume only verified passes on its payload size and digest.
  [[nodiscard]] int Finish();
  // Cuts the joined file back to the volume's start and closes it (an abandoned volume); a side
  // file is removed.
  void Rollback();

  // Offset just past the volume's restored bytes.
  std::int64_t end() const { return target_.start + plain_written_; }
  // The volume's checked digest (valid after Finish returned 0).
  const std::array<std::uint8_t, 16>& digest() const { return target_.digest; }

 private:
  // Opens (or creates) the file the restored bytes go to, placed at the volume's start.
  int OpenJoinedFile(std::string* error);
  // Where the restored bytes go (PlainSink): into the joined file at once, or, for a compressed
  // payload, into the piece being filled for the writer.
  int Put(const char* data, std::size_t n) override;
  int Room(std::span<char>* area) override;
  int Fill(std::size_t n) override;
  // Counts n more restored bytes: kResultRestoreFailed past the volume's plain size.
  int CountPlain(std::size_t n);
  // Takes a buffer of the writer for the next piece (compressed payloads).
  void TakePiece();
  // Hands the piece being filled to the writer (compressed payloads).
  void HandOver();
  // Waits for the writer; its first failure, 0 when none.
  int DrainWriter();

  class WriteBehind;

  VolumeTarget target_;
  std::unique_ptr<PayloadDecoder> decoder_;
  CryptoState crypto_;
  platform::UniqueFd joined_;
  std::unique_ptr<WriteBehind> write_behind_;  // writes into joined_ (set while it is open)
  std::int64_t received_ = 0;
  std::int64_t plain_written_ = 0;
  bool streams_open_ = false;
  bool restore_failed_ = false;  // the payload stopped restoring; the rest is only digested
  std::unique_ptr<BlockPipeline> writer_;  // compressed payloads: writes the restored pieces
  // The restored bytes not yet handed to writer_: piece_held_ of them after a padding, in a
  // buffer kept at the padding plus a whole piece while it is filled.
  std::vector<char> piece_;
  std::size_t piece_held_ = 0;
  std::vector<char> scratch_;  // the area lent when nothing writes behind
};

}  // namespace vxfer::server
