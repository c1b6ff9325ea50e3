// The bare stop-and-wait limit of the loopback in the receive direction, that a reception is
// measured against: a small server of the benchmark's own answers each 16-byte request with a
// 16-byte header plus the next block of a file, its client writes each block to OUT (the
// benchmark passes /dev/null: the disk is measured apart) and asks for the next, nothing else
// done on either side (TCP_NODELAY on both, as the product sets).
// Driven by bench/receive_bench.sh.
//
//   receive_bench stopwait-server FILE BLOCK  listens on 127.0.0.1, prints its port, sends FILE
//                                             to one client, a block per request, then an empty
//                                             message
//   receive_bench stopwait-client PORT OUT    asks for blocks until the empty message, writing
//                                             them to OUT; prints label, seconds, MB/s
//   receive_bench digest-rate FILE            the digest's rate over FILE in memory, one core
//   receive_bench restore-rate FILE           zstd's rate restoring FILE's compressed form
//                                             from memory, one core
//   receive_bench disk-bounds FOLDER BYTES VOLUME_BYTES
//                                             the disk's bounds in FOLDER (bench/disk_bounds.h)
//   receive_bench evict FILE                  drops FILE's pages from the page cache
//   receive_bench                             the micro-benchmark below (a block's round trip)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "disk_bounds.h"
#include "loopback.h"

namespace {

using namespace vxfer::bench;  // NOLINT: the tools' shared helpers
constexpr std::size_t kMaxBlock = 1 << 20;

// Answers each request with the next block of `file` (read from it), until an empty message
// after the last block. file < 0: blocks of zeros, forever (the micro-benchmark).
void Serve(int listener, int file, std::size_t block) {
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  NoDelay(fd);
  std::vector<char> buffer(kHeader + block);
  char request[kHeader];
  for (;;) {
    if (!ReadAll(fd, request, sizeof request)) break;
    ssize_t n = static_cast<ssize_t>(block);
    if (file >= 0) n = ::read(file, buffer.data() + kHeader, block);
    if (n < 0) break;
    const auto length = static_cast<std::int32_t>(kHeader + static_cast<std::size_t>(n));
    std::memcpy(buffer.data() + 8, &length, sizeof length);
    if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(length)) || n == 0) break;
  }
  ::close(fd);
}

// Asks for blocks and writes them to `out` until the empty message; the bytes, -1 on error.
long long ReceiveFile(int fd, int out) {
  std::vector<char> buffer(kHeader + kMaxBlock);
  char request[kHeader] = {};
  long long total = 0;
  for (;;) {
    if (!WriteAll(fd, request, sizeof request) || !ReadAll(fd, buffer.data(), kHeader)) return -1;
    std::int32_t length = 0;
    std::memcpy(&length, buffer.data() + 8, sizeof length);
    if (length < static_cast<std::int32_t>(kHeader) ||
        static_cast<std::size_t>(length) > buffer.size()) {
      return -1;
    }
    const std::size_t n = static_cast<std::size_t>(length) - kHeader;
    if (n == 0) return total;
    if (!ReadAll(fd, buffer.data() + kHeader, n)) return -1;
    if (::write(out, buffer.data() + kHeader, n) != static_cast<ssize_t>(n)) return -1;
    total += static_cast<long long>(n);
  }
}

int StopWaitServer(const char* path, std::size_t block) {
  const int file = ::open(path, O_RDONLY);
  int port = 0;
  const int listener = Listen(&port);
  if (file < 0 || listener < 0 || block == 0 || block > kMaxBlock) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  Serve(listener, file, block);
  return 0;
}

int StopWaitClient(int port, const char* path) {
  const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int fd = Connect(port);
  if (out < 0 || fd < 0) return 1;
  const auto start = std::chrono::steady_clock::now();
  const long long total = ReceiveFile(fd, out);
  ::close(out);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (total < 0) return 1;
  std::printf("%-28s %8.3f s %9.1f MB/s\n", "stop-and-wait, receiving", seconds,
              static_cast<double>(total) / 1e6 / seconds);
  return 0;
}

// One block's round trip on the loopback, in process: a request out, a block back.
void BM_ReceiveRoundTrip(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  int port = 0;
  const int listener = Listen(&port);
  std::thread server([listener, block]() { Serve(listener, -1, block); });
  const int fd = Connect(port);
  std::vector<char> buffer(kHeader + block);
  char request[kHeader] = {};
  for (auto _ : state) {
    if (!WriteAll(fd, request, sizeof request) || !ReadAll(fd, buffer.data(), buffer.size())) {
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(block));
  ::close(fd);
  server.join();
  ::close(listener);
}
BENCHMARK(BM_ReceiveRoundTrip)->Arg(8192)->Arg(65536)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "digest-rate" && argc == 3) return DigestRate(argv[2]);
  if (command == "restore-rate" && argc == 3) return RestoreRate(argv[2]);
  if (command == "evict" && argc == 3) return Evict(argv[2]);
  if (command == "disk-bounds" && argc == 5) {
    return DiskBounds(argv[2], std::atoll(argv[3]), std::atoll(argv[4]));
  }
  if (command == "stopwait-server" && argc == 4) {
    return StopWaitServer(argv[2], std::strtoul(argv[3], nullptr, 10));
  }
  if (command == "stopwait-client" && argc == 4) return StopWaitClient(std::atoi(argv[2]), argv[3]);
  if (!command.empty() && command[0] != '-') {
    std::fprintf(stderr,
                 "usage: %s [digest-rate FILE | restore-rate FILE | stopwait-server FILE "
                 "BLOCK | stopwait-client PORT OUT |"
                 " disk-bounds FOLDER BYTES VOLUME_BYTES | evict FILE]\n",
                 argv[0]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
