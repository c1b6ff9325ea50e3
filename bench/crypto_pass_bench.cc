// Throughput of one volume-preparation pass in memory: DigestAdd then CipherApply in place over
// 1 MiB chunks, as the sealing of a volume does; beside it the digest alone and the cipher alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "wire/crypto_interface.h"

namespace {

constexpr std::size_t kChunk = 1048576;
// A whole number of chunks, 67,108,864 bytes, so the loops below can pass kChunk to each call with
// no shorter last one and stop exactly at the end of the data.
constexpr std::size_t kTotal = 64 * kChunk;

// Fills the buffer by formula, so separate runs start from the same bytes. i * 131 alone repeats
// after 256 bytes; adding i >> 9 moves the pattern on by one at each 512-byte step: byte 0 is 0,
// byte 512 is 1.
std::vector<char> MakeData() {
  std::vector<char> data(kTotal);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 9));
  return data;
}

void BM_DigestAndCipherPass(benchmark::State& state) {
  vxfer::CryptoState crypto;
  std::vector<char> data = MakeData();
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    vxfer::CipherStart(crypto, 2, key, vxfer::kEncrypt);
    vxfer::DigestStart(crypto, 1);
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      // Has to come before the cipher, which overwrites the chunk: the digest covers the bytes as
      // they stood before encryption.
      vxfer::DigestAdd(crypto, data.data() + at, kChunk);
      // Output replaces input, so the next iteration works on this one's ciphertext rather than on
      // the MakeData pattern.
      vxfer::CipherApply(crypto, data.data() + at, data.data() + at, kChunk);
    }
    std::uint8_t digest[16];
    vxfer::DigestEnd(crypto, digest);
    vxfer::CipherEnd(crypto);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_DigestAndCipherPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DigestOnly(benchmark::State& state) {
  vxfer::CryptoState crypto;
  std::vector<char> data = MakeData();
  for (auto _ : state) {
    vxfer::DigestStart(crypto, 1);
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      vxfer::DigestAdd(crypto, data.data() + at, kChunk);
    }
    std::uint8_t digest[16];
    vxfer::DigestEnd(crypto, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_DigestOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CipherOnly(benchmark::State& state) {
  vxfer::CryptoState crypto;
  std::vector<char> data = MakeData();
  const std::uint8_t key[16] = {};
  for (auto _ : state) {
    vxfer::CipherStart(crypto, 2, key, vxfer::kEncrypt);
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      vxfer::CipherApply(crypto, data.data() + at, data.data() + at, kChunk);
    }
    vxfer::CipherEnd(crypto);
    // There is no digest to hand over here, so the buffer's address goes instead, to keep the
    // encrypted bytes from counting as unused.
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_CipherOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
