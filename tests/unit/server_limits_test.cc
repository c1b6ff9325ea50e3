// What one hostile or broken peer can take from the reference server: a slot only until the
// deadline of its message, of its identification or of its session; a send blocked on a peer
// that stops reading only until the send timeout; a few slots per address, not all; and wrong
// passwords only at a slowing pace.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "protocol/server_codes.h"
#include "protocol/wire.h"
#include "routines/session_call.h"
#include "run/run_context.h"
#include "sessions/logon_throttle.h"
#include "support/in_process_run.h"
#include "support/loopback_peer.h"
#include "support/reference_server.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

using testing::ReferenceServer;

// Sends one byte of `bytes` every interval until the server closes the connection or the
// bytes run out; how long the connection lasted, in milliseconds.
std::int64_t TrickleUntilClosed(platform::Socket& s, const std::string& bytes, int interval_ms) {
  const auto start = platform::MonotonicMillis();
  for (const char c : bytes) {
    if (s.Send(&c, 1, 0) != 1) break;
    if (s.WaitReadable(interval_ms) == 1) {
      char sink[256];
      if (s.Receive(sink, sizeof sink, 0) <= 0) break;
    }
  }
  return platform::MonotonicMillis() - start;
}

std::unique_ptr<ReferenceServer> ServerWith(const std::string& settings,
                                            int client_timeout_ms = -1) {
  ReferenceServer::Options options;
  options.settings = settings;
  options.client_timeout_ms = client_timeout_ms;
  auto server = std::make_unique<ReferenceServer>(options);
  server->AddOperator(testing::kTestOperator, testing::kTestPassword);
  return server;
}

TEST(ServerLimits, AByteNowAndThenDoesNotKeepASessionAlive) {
  const struct {
    const char* name;
    std::string settings;
    int client_timeout_ms;
    std::string bytes;  // trickled one by one
  } cases[] = {
      // An identification that never ends: its deadline counts from the connection.
      {"identification", "identify-timeout-ms=400\n", 60000,
       server::EncodeHeader(kMsgIdentifyRequest, 72, 16 + 600, 0) + std::string(600, 'x')},
      // After a refused identification the server waits for the close, but not for ever.
      {"drain after a refusal", "", 400,
       server::EncodeFrame(kMsgDataBlock, 0, 0, "x") + std::string(600, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = ServerWith(c.settings, c.client_timeout_ms);
    platform::Socket s = testing::ConnectLoopback(server->port());
    const std::int64_t lasted = TrickleUntilClosed(s, c.bytes, 50);
    EXPECT_LT(lasted, 5000) << "the session outlived its deadline";
  }
}

TEST(ServerLimits, ASessionEndsAtItsDeadlineWhateverItsMessages) {
  // Each message arrives in time, but the session as a whole lasts no longer than its limit.
  auto server = ServerWith("session-timeout-ms=300\n", 60000);
  platform::Socket s = testing::ConnectLoopback(server->port());
  const auto start = platform::MonotonicMillis();
  EXPECT_EQ(testing::ReceiveUntilClosed(s, 10000), "");
  EXPECT_LT(platform::MonotonicMillis() - start, 5000);
  EXPECT_NE(server->WaitForLogLine("no identification"), "");
}

TEST(ServerLimits, OneAddressTakesOnlyItsShareOfTheSlots) {
  auto server = ServerWith("max-sessions-per-address=2\nidentify-timeout-ms=60000\n");
  platform::Socket first = testing::ConnectLoopback(server->port());
  platform::Socket second = testing::ConnectLoopback(server->port());
  platform::SleepMillis(200);  // both are being served, waiting for their identifications
  platform::Socket third = testing::ConnectLoopback(server->port());
  // The third connection of the address is closed at once; the first two still wait.
  const auto start = platform::MonotonicMillis();
  EXPECT_EQ(testing::ReceiveUntilClosed(third, 5000), "");
  EXPECT_LT(platform::MonotonicMillis() - start, 4000);
  EXPECT_NE(server->WaitForLogLine("sessions of that address already"), "");
  EXPECT_EQ(first.WaitReadable(0), 0);
  EXPECT_EQ(second.WaitReadable(0), 0);
  // Once one of them has gone, the address may connect again.
  first.Close();
  ASSERT_NE(server->WaitForLogLine("session=1 "), "");
  testing::InProcessRun run;
  RunContext& ctx = run.ctx();
  testing::PrepareClientContext(ctx, server->port(), kTxnTestConnectivity, 'T');
  EXPECT_EQ(RunSession(ctx), kSessionAccepted);
}

TEST(ServerLimits, ASendToAPeerThatStopsReadingFailsInsteadOfBlocking) {
  testing::LoopbackPeer peer([](platform::Socket& s) {
    // Never reads; holds the connection until the other end has given up.
    testing::ReceiveUntilClosed(s, 0);
    platform::SleepMillis(3000);
  });
  platform::Socket s = testing::ConnectLoopback(peer.port());
  ASSERT_EQ(s.SetSendTimeout(200), 0);
  const std::string chunk(1 << 16, 'x');
  const auto start = platform::MonotonicMillis();
  ssize_t n = 0;
  while ((n = s.Send(chunk.data(), chunk.size(), 0)) > 0) {
    ASSERT_LT(platform::MonotonicMillis() - start, 20000);
  }
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  s.Close();
}

TEST(LogonThrottle, LocksForADoublingDelayAfterRepeatedFailures) {
  using Clock = server::LogonThrottle::Clock;
  server::LogonThrottle throttle(3, 1000, 5000);
  const Clock::time_point t0 = Clock::now();
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  EXPECT_EQ(throttle.Failed("A", at(0)), 0);
  EXPECT_EQ(throttle.Failed("A", at(1)), 0);
  EXPECT_EQ(throttle.LockedMs("A", at(2)), 0);
  EXPECT_EQ(throttle.Failed("A", at(2)), 1000);  // the third in a row
  EXPECT_EQ(throttle.LockedMs("A", at(502)), 500);
  EXPECT_EQ(throttle.LockedMs("B", at(502)), 0);  // per operator
  EXPECT_EQ(throttle.LockedMs("A", at(1002)), 0);
  EXPECT_EQ(throttle.Failed("A", at(1100)), 2000);
  EXPECT_EQ(throttle.Failed("A", at(3200)), 4000);
  EXPECT_EQ(throttle.Failed("A", at(7300)), 5000);  // no longer than the longest lock
  EXPECT_EQ(throttle.Failed("A", at(12400)), 5000);
  throttle.Succeeded("A");
  EXPECT_EQ(throttle.LockedMs("A", at(12401)), 0);
  EXPECT_EQ(throttle.Failed("A", at(12402)), 0);
}

TEST(ServerLimits, WrongPasswordsLockTheOperatorForAWhile) {
  auto server = ServerWith("logon-failures=3\nlogon-delay-ms=600\nlogon-lock-ms=600\n");
  const auto logon = [&](const std::string& password) {
    testing::InProcessRun run;
    RunContext& ctx = run.ctx();
    testing::PrepareClientContext(ctx, server->port(), kTxnLogon, 'L', testing::kTestOperator,
                                  password);
    (void)RunSession(ctx);
    return ctx.session.message.code;
  };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(logon("errada" + std::to_string(10 + i)), 13) << i;
  // The right password meets the lock: refused with the code the client knows.
  EXPECT_EQ(logon(testing::kTestPassword), 13);
  EXPECT_NE(server->WaitForLogLine("after repeated wrong passwords"), "");
  EXPECT_NE(server->WaitForLogLine("logon refused unchecked"), "");
  platform::SleepMillis(700);
  EXPECT_EQ(logon(testing::kTestPassword), 0);
}

}  // namespace
}  // namespace vxfer
