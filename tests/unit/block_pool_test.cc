// The block pool shared by the sessions: every session's blocks in order through its stages,
// a failing session leaving the others alone, and work that waits for a lane of its own (the
// writer of restored bytes) never blocking the pool, however few workers it has.
#include "protocol/block_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/block_pipeline.h"
#include "protocol/server_codes.h"

namespace vxfer::server {
namespace {

// One session's blocks: block i holds the byte 'a' + i % 26, `size` times; the first stage
// turns it to upper case, the second appends what it sees. The blocks of the session with
// `fail_at` >= 0 fail in the second stage from that block on.
struct SessionResult {
  std::string seen;
  int drained = -1;
};

SessionResult RunSession(BlockPool& pool, int blocks, std::size_t size, int fail_at,
                         std::chrono::microseconds pause) {
  SessionResult result;
  int index = 0;
  BlockPipeline pipeline(&pool,
                         {[pause](char* data, std::size_t n) {
                            std::this_thread::sleep_for(pause);
                            for (std::size_t i = 0; i < n; ++i) data[i] = data[i] - 'a' + 'A';
                            return 0;
                          },
                          [&](char* data, std::size_t n) {
                            if (fail_at >= 0 && index >= fail_at) return kResultStorageFailed;
                            ++index;
                            result.seen.append(data, n);
                            return 0;
                          }},
                         3);
  for (int i = 0; i < blocks; ++i) {
    std::vector<char> buffer = pipeline.TakeBuffer();
    buffer.assign(size, static_cast<char>('a' + i % 26));
    pipeline.Submit(std::move(buffer));
  }
  result.drained = pipeline.Drain();
  return result;
}

std::string Expected(int blocks, std::size_t size) {
  std::string expected;
  for (int i = 0; i < blocks; ++i) expected.append(size, static_cast<char>('A' + i % 26));
  return expected;
}

TEST(BlockPool, SessionsAtOnceEachKeepTheirOrderAndAFailureStaysInItsSession) {
  struct Case {
    const char* name;
    std::size_t workers;
    int sessions;
  };
  const Case cases[] = {{"one worker", 1, 3}, {"two workers", 2, 6}, {"more workers", 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockPool pool(c.workers);
    ASSERT_EQ(pool.workers(), c.workers);
    constexpr int kBlocks = 60;
    constexpr int kFailing = 1;  // this session fails at its 20th block
    std::vector<SessionResult> results(static_cast<std::size_t>(c.sessions));
    std::vector<std::thread> threads;
    for (int s = 0; s < c.sessions; ++s) {
      threads.emplace_back([&, s]() {
        results[static_cast<std::size_t>(s)] =
            RunSession(pool, kBlocks, static_cast<std::size_t>(s + 1), s == kFailing ? 20 : -1,
                       std::chrono::microseconds(50 * (s % 3)));
      });
    }
    for (std::thread& t : threads) t.join();
    for (int s = 0; s < c.sessions; ++s) {
      SCOPED_TRACE(s);
      const SessionResult& r = results[static_cast<std::size_t>(s)];
      const std::size_t size = static_cast<std::size_t>(s + 1);
      if (s == kFailing) {
        EXPECT_EQ(r.drained, kResultStorageFailed);
        EXPECT_EQ(r.seen, Expected(20, size));  // nothing after the failure, nothing lost before
      } else {
        EXPECT_EQ(r.drained, 0);
        EXPECT_EQ(r.seen, Expected(kBlocks, size));
      }
    }
  }
}

// The restoring stage of each session hands its output to a writer lane of its own and waits
// for a free piece when the writer lags: on a pool whose every worker restores, the waiting
// workers must write themselves, or nothing moves.
TEST(BlockPool, AStageWaitingForItsOwnWriterNeverStallsThePool) {
  for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(workers);
    BlockPool pool(workers);
    constexpr int kSessions = 4;
    constexpr int kBlocks = 40;
    constexpr int kPiecesPerBlock = 5;
    std::vector<std::string> written(kSessions);
    std::vector<int> drained(kSessions, -1);
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s) {
      threads.emplace_back([&, s]() {
        std::string& out = written[static_cast<std::size_t>(s)];
        BlockPipeline writer(&pool, {[&out](char* data, std::size_t n) {
          out.append(data, n);
          return 0;
        }},
                             1);
        BlockPipeline restore(&pool, {[&writer](char* data, std::size_t n) {
          for (int p = 0; p < kPiecesPerBlock; ++p) {
            std::vector<char> piece = writer.TakeBuffer();
            piece.assign(data, data + n);
            piece.push_back(static_cast<char>('0' + p));
            writer.Submit(std::move(piece));
          }
          return 0;
        }},
                              2);
        for (int i = 0; i < kBlocks; ++i) {
          std::vector<char> buffer = restore.TakeBuffer();
          buffer.assign(1, static_cast<char>('a' + i % 26));
          restore.Submit(std::move(buffer));
        }
        drained[static_cast<std::size_t>(s)] = restore.Drain() + writer.Drain();
      });
    }
    for (std::thread& t : threads) t.join();
    std::string expected;
    for (int i = 0; i < kBlocks; ++i) {
      for (int p = 0; p < kPiecesPerBlock; ++p) {
        expected += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('0' + p);
      }
    }
    for (int s = 0; s < kSessions; ++s) {
      EXPECT_EQ(drained[static_cast<std::size_t>(s)], 0);
      EXPECT_EQ(written[static_cast<std::size_t>(s)], expected);
    }
  }
}

// A session that goes away mid-volume drops its waiting blocks while the others go on.
TEST(BlockPool, AnAbandonedSessionLeavesTheOthersRunning) {
  BlockPool pool(2);
  std::atomic<bool> release{false};
  std::atomic<int> abandoned_worked{0};
  BlockPipeline stuck(&pool, {[&](char*, std::size_t) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++abandoned_worked;
    return 0;
  }},
                      4);
  for (int i = 0; i < 4; ++i) {
    std::vector<char> buffer = stuck.TakeBuffer();
    buffer.resize(1);
    stuck.Submit(std::move(buffer));
  }
  // One worker is held by the stuck session's first block; the other serves everyone else.
  const SessionResult other = RunSession(pool, 30, 2, -1, std::chrono::microseconds(0));
  EXPECT_EQ(other.drained, 0);
  EXPECT_EQ(other.seen, Expected(30, 2));
  std::thread releaser([&]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  stuck.Abandon();
  releaser.join();
  EXPECT_EQ(abandoned_worked, 1);  // the block being worked on; the three waiting were dropped
}

}  // namespace
}  // namespace vxfer::server
