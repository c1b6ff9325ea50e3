// The disk's bounds that a transfer is measured against, taken in the same run as the transfer:
// a durable write of the file's size straight to the disk (O_DIRECT) and through the page cache
// (written, then fdatasync), the write into the page cache alone, reads straight from the disk,
// through the page cache with the file's pages dropped first (cold) and again (warm), and the
// flush a receiver pays before it accepts a volume (a volume's size written and fdatasync'd),
// and a read straight from the disk while another file of the same size is written straight to
// it (the two sides of a send on one machine: the sender reads back the volumes it sealed, the
// receiver writes the file).
// Each figure a line "name seconds s MB/s MB/s"; "-" where the file system refuses direct I/O.
// Last, what a new page of memory costs now and whether the product's rule therefore sends the
// small blocks of a stream straight to the disk: "new-page NANOSECONDS ns DIRECT(0/1)".
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/direct_io.h"

namespace vxfer::bench {

namespace disk_detail {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kAlign = 4096;

struct Free {
  void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, Free>;

inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void Print(const char* name, double seconds, long long bytes) {
  if (seconds < 0) {
    std::printf("%-24s - s - MB/s\n", name);
    return;
  }
  std::printf("%-24s %8.3f s %9.1f MB/s\n", name, seconds,
              seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
}

// Writes `bytes` from `buffer` into a fresh `path`; `flush_at_end`: fdatasync before closing.
// Seconds to the end of the writes in *written; the whole, or -1 on a refusal.
inline double WriteFile(const std::string& path, const char* buffer, long long bytes,
                        int extra_flags, bool flush_at_end, double* written) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  for (long long done = 0; done < bytes;) {
    const auto n = static_cast<std::size_t>(std::min<long long>(kChunk, bytes - done));
    if (::write(fd, buffer, n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return -1;
    }
    done += static_cast<long long>(n);
  }
  if (written) *written = Since(start);
  if (flush_at_end && ::fdatasync(fd) != 0) {
    ::close(fd);
    return -1;
  }
  const double seconds = Since(start);
  ::close(fd);
  return seconds;
}

// Reads the whole of `path`; seconds, or -1 on a refusal.
inline double ReadFile(const std::string& path, char* buffer, int extra_flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, buffer, kChunk);
    if (n < 0) {
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
  }
  const double seconds = Since(start);
  ::close(fd);
  return seconds;
}

// Reads `path` straight from the disk while another thread writes `bytes` straight into a fresh
// `other` and flushes it: the disk shared by a sender that reads its volume files back and a
// receiver that writes the file, as on one machine. Seconds until both are done, or -1.
inline double ReadWhileWriting(const std::string& path, const std::string& other,
                               const char* pattern, long long bytes) {
  Buffer read_buffer(static_cast<char*>(std::aligned_alloc(kAlign, kChunk)));
  if (!read_buffer) return -1;
  const auto start = std::chrono::steady_clock::now();
  double written = -1;
  std::thread writer(
      [&]() { written = WriteFile(other, pattern, bytes, O_DIRECT, true, nullptr); });
  const double read = ReadFile(path, read_buffer.get(), O_DIRECT);
  writer.join();
  ::unlink(other.c_str());
  return read < 0 || written < 0 ? -1 : Since(start);
}

}  // namespace disk_detail

// Drops the page cache's copy of FILE (its clean pages), so that the next read of it is cold.
inline int Evict(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  (void)::fdatasync(fd);
  const int failed = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  return failed != 0 ? 1 : 0;
}

// The disk's bounds in FOLDER for a file of `bytes` and a volume of `volume_bytes`.
inline int DiskBounds(const std::string& folder, long long bytes, long long volume_bytes) {
  using namespace disk_detail;  // NOLINT: this header's own helpers
  Buffer buffer(static_cast<char*>(std::aligned_alloc(kAlign, kChunk)));
  if (!buffer || bytes <= 0 || bytes % static_cast<long long>(kAlign) != 0) return 1;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < kChunk; ++i) {
    x = x * 1103515245u + 12345u;
    buffer.get()[i] = static_cast<char>(x >> 24);
  }
  const std::string path = folder + "/disk_bounds.dat";
  const std::string volume = folder + "/disk_bounds_volume.dat";
  double cached = 0;
  Print("write-direct", WriteFile(path, buffer.get(), bytes, O_DIRECT, true, nullptr), bytes);
  ::unlink(path.c_str());
  Print("write-buffered-flushed", WriteFile(path, buffer.get(), bytes, 0, true, &cached), bytes);
  Print("write-buffered", cached, bytes);
  Print("read-direct", ReadFile(path, buffer.get(), O_DIRECT), bytes);
  Print("read-write-direct", ReadWhileWriting(path, folder + "/disk_bounds_other.dat",
                                              buffer.get(), bytes),
        bytes);
  Evict(path.c_str());
  Print("read-cold", ReadFile(path, buffer.get(), 0), bytes);
  Print("read-warm", ReadFile(path, buffer.get(), 0), bytes);
  ::unlink(path.c_str());
  Print("volume-flush", WriteFile(volume, buffer.get(), volume_bytes, 0, true, nullptr),
        volume_bytes);
  ::unlink(volume.c_str());
  const std::int64_t page = platform::NewPageNanoseconds();
  std::printf("%-24s %8lld ns %d\n", "new-page", static_cast<long long>(page),
              platform::DirectIoPaysAt(8192, page) ? 1 : 0);
  return 0;
}

}  // namespace vxfer::bench
