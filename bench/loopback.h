// What the stop-and-wait tools of the send and receive benchmarks share: whole reads and writes
// on a socket, a listener and a connection on 127.0.0.1 (TCP_NODELAY, as the product sets), and
// the receiving side's digest rate (the product's digest over a file's bytes in memory, one
// core) and its restorer's rate (zstd restoring the file's compressed form from memory, one
// core), printed beside the transfer they bound.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zstd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/compressor.h"
#include "wire/crypto_interface.h"

namespace vxfer::bench {

constexpr std::size_t kHeader = 16;

inline bool ReadAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

inline bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

inline void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A listening socket on 127.0.0.1 and a free port; -1 on failure.
inline int Listen(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

inline int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  NoDelay(fd);
  return fd;
}

// The digest over the file's bytes, read in blocks of a megabyte; only the digest is timed.
// Prints label, seconds, MB/s. 0, or 1 when the file cannot be read.
inline int DigestRate(const char* path) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  std::vector<char> block(1 << 20);
  CryptoState crypto;
  DigestStart(crypto, 1);
  std::chrono::steady_clock::duration spent{};
  long long total = 0;
  for (;;) {
    const ssize_t n = ::read(file, block.data(), block.size());
    if (n < 0) return 1;
    if (n == 0) break;
    const auto start = std::chrono::steady_clock::now();
    DigestAdd(crypto, block.data(), static_cast<std::size_t>(n));
    spent += std::chrono::steady_clock::now() - start;
    total += n;
  }
  std::array<std::uint8_t, 16> digest{};
  DigestEnd(crypto, digest.data());
  ::close(file);
  const double seconds = std::chrono::duration<double>(spent).count();
  std::printf("%-28s %8.3f s %9.1f MB/s\n", "digest", seconds,
              seconds > 0 ? static_cast<double>(total) / 1e6 / seconds : 0.0);
  return 0;
}

// The restorer's rate on one core: FILE compressed in memory as the product compresses a volume,
// then restored by zstd from memory with nothing done with its output (the restoring alone, as
// a peer that restores the bytes as they arrive pays it). Prints "restore SECONDS s MB/s" over
// FILE's bytes.
inline int RestoreRate(const char* path) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  std::vector<char> buffer(1 << 20);
  std::string packed;
  const int compressed = platform::CompressStream(file, buffer, platform::kVolumeCompressionLevel,
                                                  [&packed](char* data, std::size_t n) {
                                                    packed.append(data, n);
                                                    return true;
                                                  });
  ::close(file);
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (compressed != 0 || context == nullptr) return 1;
  ZSTD_inBuffer input{packed.data(), packed.size(), 0};
  long long total = 0;
  std::size_t left = 1;
  const auto start = std::chrono::steady_clock::now();
  while (left != 0 && !ZSTD_isError(left)) {
    ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
    left = ZSTD_decompressStream(context, &output, &input);
    total += static_cast<long long>(output.pos);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ZSTD_freeDCtx(context);
  if (left != 0) return 1;
  std::printf("%-28s %8.3f s %9.1f MB/s\n", "restore", seconds,
              seconds > 0 ? static_cast<double>(total) / 1e6 / seconds : 0.0);
  return 0;
}

}  // namespace vxfer::bench
