// A stream of bytes written once into a file from a given offset on, for the large files the
// program does not read back soon: volume files, joined files, received volumes.
//
// On Linux the aligned middle of the stream goes straight to the disk (O_DIRECT) from an
// aligned buffer of the writer's own, where that pays (platform/direct_io.h, where the figures
// are). Filling the page cache with a gigabyte that nobody reads
// again costs more processor time than the cipher and the digest of it together (each new page
// is allocated and copied into; on a virtual machine each one may also have to be handed over
// by the host), and that time is taken from the other stages of the transfer. The unaligned head
// and tail of the stream, and every byte on a file system that refuses direct writes, go through
// the page cache as ordinary writes. Elsewhere every byte does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vxfer::platform {

class StreamWriter {
 public:
  // Bytes written to the disk in one go (and the size of the writer's buffer).
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  // The boundary of direct writes' memory: a caller that keeps its pieces on it spares a copy.
  static constexpr std::size_t kAlignment = 4096;

  // `fd` is open for writing and stays the caller's; the stream begins at `offset`. The file's
  // position is not used while the stream is written (Finish leaves it at the stream's end).
  // `direct`: the aligned middle straight to the disk where the file system allows (the caller
  // asks platform/direct_io.h), else every byte through the page cache.
  StreamWriter(int fd, std::int64_t offset, bool direct = true);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Appends `count` bytes to the stream. False with errno set when the system refused part of
  // what had to be written (a write that makes no progress sets ENOSPC); the stream is then
  // broken and every later call fails. A chunk or more whose memory starts on a 4 KiB boundary
  // is written from there, not copied first (kAlignment).
  [[nodiscard]] bool Write(const void* data, std::size_t count);
  // Writes what is still held, so that the file holds every byte of the stream at its place
  // (in the page cache or on the disk: a flush of the file makes them durable as before), and
  // places the file's position at the stream's end. False with errno set, as Write.
  [[nodiscard]] bool Finish();

  // Offset just past the last byte handed to Write.
  std::int64_t end() const { return end_; }

 private:
  bool WriteThrough(const char* data, std::size_t count, std::int64_t at);
  bool WriteAligned(const char* from, std::size_t count);
  bool WriteHeld(std::size_t count);
  bool SetDirect(bool on);

  struct AlignedFree {
    void operator()(char* p) const;
  };

  int fd_;
  std::int64_t end_;
  std::int64_t held_at_ = 0;  // file offset of held_[0]
  std::size_t held_ = 0;      // bytes waiting in buffer_
  std::unique_ptr<char, AlignedFree> buffer_;
  bool direct_ = false;   // O_DIRECT is set on the descriptor
  bool refused_ = false;  // the file system refuses direct writes: everything goes through
  bool broken_ = false;
};

// Bytes from `p` to the first boundary of StreamWriter::kAlignment at or after it: where a
// caller's buffer may start the bytes it hands over, for them to be written without a copy.
inline std::size_t PaddingToAlignment(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return (StreamWriter::kAlignment - address % StreamWriter::kAlignment) %
         StreamWriter::kAlignment;
}

}  // namespace vxfer::platform
