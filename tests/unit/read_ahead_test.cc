// The read-ahead of a file's blocks: order and content, each read's outcome at its own block,
// the bound on the blocks read ahead and their refill at half the depth, and the stop with
// blocks not taken.
#include "util/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vxfer {
namespace {

constexpr std::size_t kHeader = 16;

// Reads a string from its start, as a file would be read.
ReadAhead::Read ReaderOf(const std::string& data, std::size_t* position) {
  return [&data, position](char* out, std::size_t n, int*) -> std::int64_t {
    const std::size_t count = std::min(n, data.size() - *position);
    std::memcpy(out, data.data() + *position, count);
    *position += count;
    return static_cast<std::int64_t>(count);
  };
}

TEST(ReadAhead, BlocksComeInOrderWithTheirBytesAndSizes) {
  struct Case {
    std::size_t size;
    std::size_t block;
  };
  // Nothing, shorter than a block, an exact multiple, and a short last block.
  const Case cases[] = {{0, 64}, {10, 64}, {256, 64}, {1000, 64}, {1000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.block));
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 5);
    std::size_t position = 0;
    ReadAhead ahead(ReaderOf(data, &position), static_cast<std::int64_t>(c.size), c.block, kHeader,
                    kHeader + c.block, 2);
    std::vector<char> buffer(kHeader + c.block, 'h');
    std::string seen;
    while (seen.size() < c.size) {
      int error = -1;
      const std::int64_t count = ahead.Take(buffer, &error);
      ASSERT_EQ(count, static_cast<std::int64_t>(std::min(c.block, c.size - seen.size())));
      EXPECT_EQ(error, 0);
      ASSERT_EQ(buffer.size(), kHeader + c.block);
      seen.append(buffer.data() + kHeader, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(seen, data);
    // Past the end (or with nothing to read) the count is the end of the data, as a read gives.
    int error = -1;
    EXPECT_EQ(ahead.Take(buffer, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(position, c.size);  // nothing was read beyond the total
  }
}

TEST(ReadAhead, EachReadsOutcomeStaysWithItsBlockAndEndsTheReading) {
  struct Result {
    std::int64_t count;
    int error;
  };
  struct Case {
    const char* name;
    std::vector<Result> reads;     // what the reads give, in turn
    std::vector<Result> expected;  // what the takes give, in turn
  };
  const Case cases[] = {
      {"failure in the middle", {{8, 0}, {8, 0}, {-1, EIO}}, {{8, 0}, {8, 0}, {-1, EIO}}},
      {"file shortened: a short block, then the end",
       {{8, 0}, {3, 0}, {0, 0}},
       {{8, 0}, {3, 0}, {0, 0}}},
      {"failure at the first block", {{-1, EACCES}}, {{-1, EACCES}}},
      {"nothing at the first block", {{0, 0}}, {{0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::size_t> calls{0};
    ReadAhead ahead(
        [&c, &calls](char* out, std::size_t n, int* error) -> std::int64_t {
          const Result r = c.reads.at(calls++);
          if (r.count < 0) *error = r.error;
          std::memset(out, 'd', std::min<std::size_t>(n, r.count > 0 ? r.count : 0));
          return r.count;
        },
        1000, 8, kHeader, kHeader + 8, 2);
    std::vector<char> buffer(kHeader + 8);
    for (const Result& want : c.expected) {
      int error = -1;
      EXPECT_EQ(ahead.Take(buffer, &error), want.count);
      EXPECT_EQ(error, want.error);
    }
    // The reading stopped at the failure or the end: no read beyond the scripted ones.
    EXPECT_EQ(calls.load(), c.reads.size());
  }
}

TEST(ReadAhead, ReadsNoMoreThanItsDepthAheadAndRefillsOnlyAtHalfTheDepth) {
  constexpr std::size_t kDepth = 4;
  const std::string data(100 * 4, 'x');
  std::atomic<int> reads{0};
  std::size_t position = 0;
  auto read = ReaderOf(data, &position);
  ReadAhead ahead(
      [&](char* out, std::size_t n, int* error) {
        ++reads;
        return read(out, n, error);
      },
      static_cast<std::int64_t>(data.size()), 4, kHeader, kHeader + 4, kDepth);
  auto settled = [&](int expected) {
    for (int i = 0; i < 2000 && reads.load() < expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a read too many would show
    return reads.load();
  };
  EXPECT_EQ(settled(kDepth), static_cast<int>(kDepth));
  std::vector<char> buffer(kHeader + 4);
  int error = 0;
  // Reads after each take: none while more than half the depth is ahead, then up to the depth.
  const int expected_reads[] = {4, 6, 6, 8, 8, 10};
  int taken = 0;
  for (const int expected : expected_reads) {
    ++taken;
    SCOPED_TRACE("after " + std::to_string(taken) + " takes");
    ASSERT_EQ(ahead.Take(buffer, &error), 4);
    EXPECT_EQ(settled(expected), expected);
  }
  // Destroyed with blocks read and not taken, and the reader waiting for room: no hang.
}

TEST(ReadAhead, StopsWhileAReadIsUnderWay) {
  std::atomic<bool> reading{false};
  std::atomic<bool> release{false};
  std::thread releaser;
  {
    ReadAhead ahead(
        [&](char*, std::size_t n, int*) -> std::int64_t {
          reading = true;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return static_cast<std::int64_t>(n);
        },
        1 << 20, 64, kHeader, kHeader + 64, 2);
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    releaser = std::thread([&]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }  // waits for the read under way, then stops instead of reading on
  EXPECT_TRUE(release.load());
  releaser.join();
}

}  // namespace
}  // namespace vxfer
