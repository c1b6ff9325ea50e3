// The bare stop-and-wait limit of the loopback that a send is measured against: a small server
// and client of the benchmark's own exchanging messages of a 16-byte header plus one block read
// from a file, each answered by a 16-byte acknowledgement, with nothing else done on either side
// (TCP_NODELAY on both, as the product sets). Driven by bench/send_bench.sh.
//
//   send_bench stopwait-server              listens on 127.0.0.1, prints its port, serves one
//                                           client until the client's empty message
//   send_bench stopwait-client PORT FILE BLOCK
//                                           sends FILE in blocks of BLOCK bytes; prints label,
//                                           seconds, MB/s (of FILE's size)
//   send_bench digest-rate FILE             the digest's rate over FILE in memory, one core
//   send_bench restore-rate FILE            zstd's rate restoring FILE's compressed form
//                                           from memory, one core
//   send_bench disk-bounds FOLDER BYTES VOLUME_BYTES
//                                           the disk's bounds in FOLDER (bench/disk_bounds.h)
//   send_bench evict FILE                   drops FILE's pages from the page cache
//   send_bench                              the micro-benchmark below (a block's round trip)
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

// Answers every message with a 16-byte acknowledgement until a message without payload.
void Serve(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  NoDelay(fd);
  std::vector<char> buffer(kHeader + (1 << 20));
  char ack[kHeader] = {};
  for (;;) {
    if (!ReadAll(fd, buffer.data(), kHeader)) break;
    std::int32_t length = 0;
    std::memcpy(&length, buffer.data() + 8, sizeof length);
    if (length <= static_cast<std::int32_t>(kHeader) ||
        static_cast<std::size_t>(length) > buffer.size()) {
      break;
    }
    if (!ReadAll(fd, buffer.data() + kHeader, static_cast<std::size_t>(length) - kHeader) ||
        !WriteAll(fd, ack, sizeof ack)) {
      break;
    }
  }
  ::close(fd);
}

// Sends the file block by block, each awaiting its acknowledgement; the bytes sent, -1 on error.
long long SendFile(int fd, int file, std::size_t block) {
  std::vector<char> buffer(kHeader + block);
  char ack[kHeader];
  long long total = 0;
  for (;;) {
    const ssize_t n = ::read(file, buffer.data() + kHeader, block);
    if (n < 0) return -1;
    const auto length = static_cast<std::int32_t>(kHeader + static_cast<std::size_t>(n));
    std::memcpy(buffer.data() + 8, &length, sizeof length);
    if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(length))) return -1;
    if (n == 0) return total;  // the empty message ends the exchange
    if (!ReadAll(fd, ack, sizeof ack)) return -1;
    total += n;
  }
}

int StopWaitServer() {
  int port = 0;
  const int listener = Listen(&port);
  if (listener < 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  Serve(listener);
  return 0;
}

int StopWaitClient(int port, const char* path, std::size_t block) {
  const int file = ::open(path, O_RDONLY);
  const int fd = Connect(port);
  if (file < 0 || fd < 0 || block == 0 || block > (1u << 20)) return 1;
  const auto start = std::chrono::steady_clock::now();
  const long long total = SendFile(fd, file, block);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (total < 0) return 1;
  std::printf("%-28s %8.3f s %9.1f MB/s\n", ("stop-and-wait, " + std::to_string(block)).c_str(),
              seconds, static_cast<double>(total) / 1e6 / seconds);
  return 0;
}

// One block's round trip on the loopback, in process.
void BM_StopWaitRoundTrip(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  int port = 0;
  const int listener = Listen(&port);
  std::thread server([listener]() { Serve(listener); });
  const int fd = Connect(port);
  std::vector<char> buffer(kHeader + block);
  const auto length = static_cast<std::int32_t>(buffer.size());
  std::memcpy(buffer.data() + 8, &length, sizeof length);
  char ack[kHeader];
  for (auto _ : state) {
    if (!WriteAll(fd, buffer.data(), buffer.size()) || !ReadAll(fd, ack, sizeof ack)) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(block));
  const std::int32_t end = kHeader;
  std::memcpy(buffer.data() + 8, &end, sizeof end);
  WriteAll(fd, buffer.data(), kHeader);
  ::close(fd);
  server.join();
  ::close(listener);
}
BENCHMARK(BM_StopWaitRoundTrip)->Arg(8192)->Arg(65536)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "digest-rate" && argc == 3) return DigestRate(argv[2]);
  if (command == "restore-rate" && argc == 3) return RestoreRate(argv[2]);
  if (command == "evict" && argc == 3) return Evict(argv[2]);
  if (command == "disk-bounds" && argc == 5) {
    return DiskBounds(argv[2], std::atoll(argv[3]), std::atoll(argv[4]));
  }
  if (command == "stopwait-server" && argc == 2) return StopWaitServer();
  if (command == "stopwait-client" && argc == 5) {
    return StopWaitClient(std::atoi(argv[2]), argv[3], std::strtoul(argv[4], nullptr, 10));
  }
  if (!command.empty() && command[0] != '-') {
    std::fprintf(stderr,
                 "usage: %s [digest-rate FILE | restore-rate FILE | stopwait-server | "
                 "stopwait-client PORT FILE BLOCK |"
                 " disk-bounds FOLDER BYTES VOLUME_BYTES | evict FILE]\n",
                 argv[0]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
