// The client's block stage: order, failures, bounded buffers and the end of the session.
#include "util/block_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vxfer {
namespace {

constexpr std::size_t kHeader = 16;

std::vector<char> BlockOf(std::size_t size, char fill) {
  std::vector<char> buffer(kHeader + size, '\0');
  std::memset(buffer.data() + kHeader, fill, size);
  return buffer;
}

TEST(BlockStage, WorksOnEveryBlockInTheOrderHandedOverAndHandsBackFullSizeBuffers) {
  std::string seen;
  {
    BlockStage stage(
        [&seen](char* data, std::size_t n) {
          seen.append(data, n);
          return 0;
        },
        2);
    std::vector<char> buffer = BlockOf(3, 'a');
    for (char fill = 'a'; fill <= 'z'; ++fill) {
      std::memset(buffer.data() + kHeader, fill, 3);
      stage.Submit(buffer, kHeader, fill == 'z' ? 1 : 3);
      ASSERT_EQ(buffer.size(), kHeader + 3) << "the buffer for the next block";
    }
    EXPECT_EQ(stage.Drain(), 0);
  }
  std::string expected;
  for (char fill = 'a'; fill < 'z'; ++fill) expected.append(3, fill);
  expected += 'z';
  EXPECT_EQ(seen, expected);
}

TEST(BlockStage, AFailureIsKeptAndNoLaterBlockIsWorkedOn) {
  std::vector<char> worked;
  BlockStage stage(
      [&worked](char* data, std::size_t) {
        worked.push_back(data[0]);
        return data[0] == 'c' ? 28 : 0;  // ENOSPC at the third block
      },
      2);
  std::vector<char> buffer = BlockOf(1, 'a');
  for (char fill = 'a'; fill <= 'f'; ++fill) {
    buffer[kHeader] = fill;
    stage.Submit(buffer, kHeader, 1);
  }
  EXPECT_EQ(stage.Drain(), 28);
  EXPECT_EQ(stage.Failure(), 28);
  EXPECT_EQ(std::string(worked.begin(), worked.end()), "abc");
}

TEST(BlockStage, TheSessionWaitsWhenDepthBlocksAreInTheWorksHands) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  BlockStage stage(
      [&](char*, std::size_t) {
        ++started;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
      },
      2);
  std::vector<char> buffer = BlockOf(8, 'x');
  stage.Submit(buffer, kHeader, 8);
  stage.Submit(buffer, kHeader, 8);
  std::atomic<bool> third_returned{false};
  std::thread session([&]() {
    std::vector<char> own = BlockOf(8, 'y');
    stage.Submit(own, kHeader, 8);
    third_returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third_returned) << "three buffers are out: the fourth must wait";
  release = true;
  session.join();
  EXPECT_TRUE(third_returned);
  EXPECT_EQ(stage.Drain(), 0);
  EXPECT_EQ(started.load(), 3);
}

TEST(BlockStage, EndingTheStageFinishesTheBlocksHandedOver) {
  std::atomic<int> done{0};
  {
    BlockStage stage(
        [&done](char*, std::size_t) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          ++done;
          return 0;
        },
        2);
    std::vector<char> buffer = BlockOf(4, 'q');
    for (int i = 0; i < 5; ++i) stage.Submit(buffer, kHeader, 4);
  }
  EXPECT_EQ(done.load(), 5);
}

// Two steps, as a reception runs them (the block opened, then written): each block reaches the
// second step in order and as the first step left it, while the first step already works on the
// next; a failure of the second step stops every later block, in either step.
TEST(BlockStage, ChainedStepsSeeEveryBlockInOrderAndStopAtTheFirstFailure) {
  struct Case {
    const char* name;
    char fail_at;  // the block whose write fails; 0: none
    const char* written;
    int drained;
  };
  const Case cases[] = {{"every block", 0, "ABCDEFGHIJ", 0}, {"write fails", 'E', "ABCD", 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string opened;
    std::string written;
    BlockStage stage(
        std::vector<BlockStage::Work>{[&opened](char* data, std::size_t) {
                                        opened += data[0];
                                        data[0] = static_cast<char>(data[0] - 'a' + 'A');
                                        return 0;
                                      },
                                      [&](char* data, std::size_t) {
                                        if (data[0] == c.fail_at) return 28;  // ENOSPC
                                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                        written += data[0];
                                        return 0;
                                      }},
        3);
    std::vector<char> buffer = BlockOf(1, 'a');
    for (char fill = 'a'; fill <= 'j'; ++fill) {
      buffer[kHeader] = fill;
      stage.Submit(buffer, kHeader, 1);
    }
    EXPECT_EQ(stage.Drain(), c.drained);
    EXPECT_EQ(written, c.written);
    // The first step never works past the failure by more than the blocks it already held.
    EXPECT_EQ(opened.substr(0, 5), "abcde");
  }
}

}  // namespace
}  // namespace vxfer
