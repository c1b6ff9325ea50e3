// Decrypting, checking, restoring and joining one volume as its blocks arrive.
#include "protocol/volume_joiner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/direct_io.h"
#include "platform/stream_writer.h"
#include "protocol/server_codes.h"

namespace vxfer::server {

namespace {

// Restored bytes go to the writer in pieces of this size; this many pieces may be on
// their way at once.
constexpr std::size_t kPieceSize = 1 << 20;
constexpr std::size_t kPiecesInFlight = 3;
// A piece's restored bytes start at the first boundary of the stream writer's alignment inside
// its buffer (the bytes before it are only padding, platform::PaddingToAlignment): the writer
// then writes them straight from there, where it would otherwise copy each megabyte into a
// buffer of its own first.
constexpr std::size_t kPieceAlignment = platform::StreamWriter::kAlignment;
// The store is the server's alone.
constexpr mode_t kJoinedPermissions = 0600;
// The disk is asked to begin writing the joined file's bytes each time this many have been
// written, so that the flush that accepts the volume finds little left to write.
constexpr std::int64_t kWriteBehindBytes = 8 << 20;

}  // namespace

// Writes the restored bytes from the volume's start on, the aligned stretches of large pieces
// straight to the disk, and starts the rest on its way to the disk behind them. Used by one
// thread at a time (the lane that restores or writes, or the session itself).
class VolumeJoiner::WriteBehind {
 public:
  // `piece`: the bytes handed over at a time, which decide the way to the disk. Small pieces are
  // the blocks of a small plain send, which the session writes itself between two answers: into
  // the page cache, which takes them in less than the client's turn, where a direct write would
  // hold the answer of every megabyte's last block for the disk's time. That holds whatever a new
  // page costs on the machine: on a virtual machine whose free memory the host had taken back
  // (page-cache writes at 0.6-0.9 GB/s, a first touch of a page at 10-12 us), a 1 GiB -S -B8192
  // send transferred at 198-205 MB/s this way against 166-176 MB/s direct through the pool.
  WriteBehind(int fd, std::int64_t start, std::size_t piece)
      : fd_(fd), stream_(fd, start, piece >= platform::kDirectFromPiece), started_(start) {}
  bool Write(const char* data, std::size_t n) {
    if (!stream_.Write(data, n)) return false;
    if (stream_.end() - started_ >= kWriteBehindBytes) {
      // Only a hint, for what went through the page cache: the flush at the end is what makes
      // the bytes durable.
      (void)::sync_file_range(fd_, started_, stream_.end() - started_, SYNC_FILE_RANGE_WRITE);
      started_ = stream_.end();
    }
    return true;
  }
  // Every byte written into the file, ready for its flush.
  bool Finish() { return stream_.Finish(); }

 private:
  int fd_;
  platform::StreamWriter stream_;
  std::int64_t started_;  // the bytes before this have been sent on their way to the disk
};

VolumeJoiner::VolumeJoiner(VolumeTarget target)
    : target_(std::move(target)), decoder_(MakePayloadDecoder(target_.form, target_.spool_path)) {}

VolumeJoiner::~VolumeJoiner() {
  if (streams_open_) {
    std::array<std::uint8_t, 16> scratch{};
    DigestEnd(crypto_, scratch.data());
    CipherEnd(crypto_);
  }
}

int VolumeJoiner::Open(std::string* error) {
  if (target_.intake != VolumeIntake::kVerifyOnly) {
    if (const int code = OpenJoinedFile(error); code != kResultAccepted) {
      joined_.Reset();
      return code;
    }
  }
  CipherStart(crypto_, 2, target_.key.data(), kDecrypt);
  DigestStart(crypto_, 1);
  streams_open_ = true;
  // A plain payload is written block by block as it is; a compressed one restores to several
  // times its size, written while the next blocks are restored.
  const bool restoring = target_.form != PayloadForm::kPlain && target_.pool != nullptr;
  if (joined_.valid()) {
    write_behind_ = std::make_unique<WriteBehind>(joined_.get(), target_.start,
                                                  restoring ? kPieceSize : target_.block_size);
  }
  if (restoring && joined_.valid()) {
    writer_ = std::make_unique<BlockPipeline>(
        target_.pool, std::vector<BlockPipeline::Work>{[this](char* data, std::size_t n) {
          const std::size_t padding = platform::PaddingToAlignment(data);
          return write_behind_->Write(data + padding, n - padding) ? kResultAccepted
                                                                   : kResultStorageFailed;
        }},
        kPiecesInFlight);
  }
  return kResultAccepted;
}

int VolumeJoiner::OpenJoinedFile(std::string* error) {
  const auto failed = [&](const std::string& what) {
    if (error) *error = what + " " + target_.joined_path + ": " + std::strerror(errno);
    return kResultStorageFailed;
  };
  if (target_.intake == VolumeIntake::kSideFile) {
    joined_ = platform::CreateFresh(target_.joined_path.c_str());
    if (!joined_.valid()) return failed("cannot create");
    const platform::UniqueFd prefix = platform::OpenForReading(target_.prefix_path.c_str());
    if (!prefix.valid()) return failed("cannot read the joined file for");
    std::int64_t copied = 0;
    while (copied < target_.start) {
      const ssize_t n = ::copy_file_range(prefix.get(), nullptr, joined_.get(), nullptr,
                                          static_cast<std::size_t>(target_.start - copied), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;  // the joined file holds fewer bytes than were accepted
        return failed("cannot copy the accepted bytes into");
      }
      copied += n;
    }
    return kResultAccepted;
  }
  joined_ = platform::UniqueFd(
      ::open(target_.joined_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kJoinedPermissions));
  struct stat st {};
  if (!joined_.valid() || ::fstat(joined_.get(), &st) != 0) return failed("cannot open");
  if (st.st_size < target_.start) {
    if (error) {
      *error = "the joined file holds " + std::to_string(st.st_size) +
               " bytes, the volume starts at " + std::to_string(target_.start);
    }
    return kResultOutOfOrder;
  }
  if (::ftruncate(joined_.get(), target_.start) != 0 ||
      ::lseek(joined_.get(), target_.start, SEEK_SET) != target_.start) {
    return failed("cannot prepare");
  }
  return kResultAccepted;
}

void VolumeJoiner::TakePiece() {
  piece_ = writer_->TakeBuffer();
  if (piece_.capacity() < kPieceSize + kPieceAlignment) {
    piece_.clear();
    piece_.reserve(kPieceSize + kPieceAlignment);
  }
  // Only a new buffer (or a shorter last piece) grows here: a used one keeps its size.
  piece_.resize(platform::PaddingToAlignment(piece_.data()) + kPieceSize);
  piece_held_ = 0;
}

void VolumeJoiner::HandOver() {
  if (piece_held_ > 0) {
    piece_.resize(platform::PaddingToAlignment(piece_.data()) + piece_held_);
    writer_->Submit(std::move(piece_));
  }
  piece_ = {};
  piece_held_ = 0;
}

int VolumeJoiner::DrainWriter() {
  if (!writer_) return kResultAccepted;
  HandOver();
  return writer_->Drain();
}

int VolumeJoiner::CountPlain(std::size_t n) {
  // More than the volume's plain size: the payload is not this volume's.
  if (plain_written_ + static_cast<std::int64_t>(n) > target_.plain_size) {
    return kResultRestoreFailed;
  }
  plain_written_ += static_cast<std::int64_t>(n);
  return kResultAccepted;
}

int VolumeJoiner::Put(const char* data, std::size_t n) {
  if (!writer_) {
    if (const int code = CountPlain(n); code != kResultAccepted) return code;
    return write_behind_ && write_behind_->Write(data, n) ? kResultAccepted : kResultStorageFailed;
  }
  while (n > 0) {
    std::span<char> area;
    if (const int code = Room(&area); code != kResultAccepted) return code;
    const std::size_t take = std::min(n, area.size());
    std::memcpy(area.data(), data, take);
    if (const int code = Fill(take); code != kResultAccepted) return code;
    data += take;
    n -= take;
  }
  return kResultAccepted;
}

int VolumeJoiner::Room(std::span<char>* area) {
  if (!writer_) {
    if (scratch_.empty()) scratch_.resize(kPieceSize);
    *area = std::span<char>(scratch_);
    return kResultAccepted;
  }
  if (const int failure = writer_->Failure(); failure != 0) return failure;
  if (piece_.empty()) TakePiece();
  *area =
      std::span<char>(piece_).subspan(platform::PaddingToAlignment(piece_.data()) + piece_held_);
  return kResultAccepted;
}

int VolumeJoiner::Fill(std::size_t n) {
  if (const int code = CountPlain(n); code != kResultAccepted) return code;
  if (!writer_) {
    return write_behind_ && write_behind_->Write(scratch_.data(), n) ? kResultAccepted
                                                                     : kResultStorageFailed;
  }
  piece_held_ += n;
  if (piece_held_ == kPieceSize) HandOver();
  return kResultAccepted;
}

int VolumeJoiner::Add(char* data, std::size_t length) {
  const int code = Decrypt(data, length);
  return code != kResultAccepted ? code : Restore(data, length);
}

int VolumeJoiner::Decrypt(char* data, std::size_t length) {
  if (received_ + static_cast<std::int64_t>(length) > target_.payload_size) {
    return kResultSizeMismatch;
  }
  received_ += static_cast<std::int64_t>(length);
  CipherApply(crypto_, data, data, length);
  DigestAdd(crypto_, data, length);
  return kResultAccepted;
}

int VolumeJoiner::Restore(const char* data, std::size_t length) {
  if (target_.intake == VolumeIntake::kVerifyOnly) return kResultAccepted;
  if (!joined_.valid()) return kResultStorageFailed;
  // After data that does not restore, the rest is only digested: the end tells whether the
  // payload was damaged on the way (digest) or was never a good payload (restoration).
  if (restore_failed_) return kResultAccepted;
  const int code = decoder_->Take(data, length, *this);
  if (code == kResultRestoreFailed) {
    restore_failed_ = true;
    return kResultAccepted;
  }
  return code;
}

int VolumeJoiner::Finish() {
  std::array<std::uint8_t, 16> actual{};
  DigestEnd(crypto_, actual.data());
  CipherEnd(crypto_);
  streams_open_ = false;
  int result = kResultAccepted;
  if (target_.intake == VolumeIntake::kVerifyOnly) {
    // The digest is the one recorded when the volume was accepted: the same payload, which
    // restored to the same bytes.
    if (received_ != target_.payload_size) return kResultSizeMismatch;
    if (actual != target_.digest) return kResultDigestMismatch;
    plain_written_ = target_.plain_size;
    return kResultAccepted;
  }
  if (!joined_.valid()) {
    result = kResultStorageFailed;
  } else if (received_ != target_.payload_size) {
    result = kResultSizeMismatch;
  } else if (actual != target_.digest) {
    result = kResultDigestMismatch;
  } else if (restore_failed_) {
    result = kResultRestoreFailed;
  } else if (const int code = decoder_->End(*this); code != kResultAccepted) {
    result = code;
  } else if (plain_written_ != target_.plain_size) {
    result = kResultRestoreFailed;
  } else if (const int written = DrainWriter(); written != kResultAccepted) {
    result = written;
  } else if (!write_behind_->Finish()) {
    result = kResultStorageFailed;
  } else if (::fdatasync(joined_.get()) != 0 || !joined_.Reset()) {
    result = kResultStorageFailed;
  }
  if (result != kResultAccepted) Rollback();
  return result;
}

void VolumeJoiner::Rollback() {
  // Nothing may still be on its way to the file once it has been cut.
  if (writer_) writer_->Abandon();
  write_behind_.reset();
  piece_ = {};
  piece_held_ = 0;
  plain_written_ = 0;
  if (target_.intake == VolumeIntake::kVerifyOnly) return;
  joined_.Reset();
  if (target_.intake == VolumeIntake::kSideFile) {
    ::unlink(target_.joined_path.c_str());
    return;
  }
  // Cut through a descriptor of its own: the writing one may already be closed.
  const platform::UniqueFd fd(::open(target_.joined_path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.valid()) (void)!::ftruncate(fd.get(), target_.start);
}

}  // namespace vxfer::server
