// The reference server as a whole: restarts keep the protocol counter, many clients are served
// at once, a stop ends the sessions in progress, and what is not an identification is refused.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "protocol/wire.h"
#include "routines/session_call.h"
#include "run/run_context.h"
#include "sessions/server.h"
#include "stores/operators_store.h"
#include "stores/password_hash.h"
#include "support/in_process_run.h"
#include "support/loopback_peer.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ReferenceServer;

// Sends one volume of data; returns the protocol number the server gave, or empty.
std::string SendOnce(int port, const std::string& folder, const std::string& data) {
  // Each call has a run and context of its own, which lets several threads call this function at
  // once.
  testing::InProcessRun run;
  RunContext& ctx = run.ctx();
  testing::PrepareClientContext(ctx, port, kTxnSend, 'E');
  const std::string path = folder + "/in.0001.tmc";
  // The 8 characters taken off are "0001.tmc", so the length passed covers the path up to the
  // volume number.
  testing::WriteVolumeFile(ctx, path, path.size() - 8, data);
  // Callers see a failed session only as an empty string and must check for it before converting
  // the number.
  if (RunSession(ctx) != kSessionAccepted) return {};
  return std::string(fmt::View(ctx.records.request, fmt::kReqProtocol));
}

TEST(ServerLifecycle, ProtocolCounterSurvivesARestart) {
  testing::TempDir state;
  testing::TempDir work;
  server::ServerOptions options;
  // Both servers get this directory; it is all that carries the counter from one to the other.
  options.state_dir = state.path();
  options.key_path = testing::DemoServerKeyPath();
  std::string first;
  {
    std::string error;
    // This server lives only until the end of the block, so it is gone before the second one
    // starts on the same directory.
    auto s = server::Server::Start(options, &error);
    ASSERT_NE(s, nullptr) << error;
    // The store is filled while the server is already running, and the send below still finds the
    // operator. The file is created empty so that Load has one to read.
    testing::WriteFile(state.File("operators"), "");
    server::OperatorStore store(state.File("operators"));
    ASSERT_TRUE(store.Load(&error));
    // The same operator the client contexts use.
    server::OperatorRecord r = server::RecordOfId20("12345     JOAO      ");
    r.expires = "20991231";
    r.password_hash = server::HashPassword(testing::kTestPassword, 1000);
    ASSERT_TRUE(store.Put(r, &error)) << error;
    first = SendOnce(s->port(), work.path(), "primeiro");
    ASSERT_FALSE(first.empty());
  }
  std::string error;
  auto again = server::Server::Start(options, &error);
  ASSERT_NE(again, nullptr) << error;
  // The port is asked of the new server, as it need not be the one used before.
  const std::string second = SendOnce(again->port(), work.path(), "segundo");
  ASSERT_FALSE(second.empty());
  // The numbers are compared as integers, so leading zeros don't matter; the folder name below
  // needs the text as it was given.
  EXPECT_EQ(std::stol(second), std::stol(first) + 1);
  EXPECT_EQ(testing::ReadFile(state.File("received/" + second + "/data")), "segundo");
}

TEST(ServerLifecycle, ManyClientsAtOnceEvenWithFewSlots) {
  // The second round has two slots for twelve clients: those beyond the slots must wait their
  // turn, since every client is expected to be accepted.
  for (const char* settings : {"", "max-connections=2\n"}) {
    SCOPED_TRACE(settings);
    ReferenceServer::Options options;
    options.settings = settings;
    ReferenceServer server(options);
    server.AddOperator(testing::kTestOperator, testing::kTestPassword);
    testing::TempDir work;
    constexpr int kClients = 12;
    // Both vectors have their full size before the threads start. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::string> protocols(kClients);
    std::vector<int> results(kClients, -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      // The index is captured by value, because the loop changes it while the threads run. The
      // rest is captured by reference and outlives them thanks to the joins below.
      clients.emplace_back([&, i]() {
        if (i % 2 == 0) {
          // SendOnce uses the same file name in each call, so parallel senders need separate
          // folders.
          const std::string folder = work.File("c" + std::to_string(i));
          std::filesystem::create_directory(folder);
          protocols[i] = SendOnce(server.port(), folder, std::string(20000 + i, 'a' + i % 26));
          // SendOnce hides the session result; an empty number is turned into a value that fails
          // the comparison with kSessionAccepted.
          results[i] = protocols[i].empty() ? 2 : 0;
        } else {
          testing::InProcessRun run;
          RunContext& ctx = run.ctx();
          testing::PrepareClientContext(ctx, server.port(), kTxnTestConnectivity, 'T');
          results[i] = RunSession(ctx);
        }
      });
    }
    for (auto& c : clients) c.join();
    std::set<std::string> distinct;
    for (int i = 0; i < kClients; ++i) {
      EXPECT_EQ(results[i], kSessionAccepted) << "client " << i;
      if (i % 2 == 0) distinct.insert(protocols[i]);
    }
    // Six of the twelve clients send. A number given out twice would make the set smaller than 6.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients / 2));
    EXPECT_EQ(server.server().sessions(), static_cast<std::uint64_t>(kClients));
  }
}

TEST(ServerLifecycle, StopEndsASessionWaitingForItsClient) {
  ReferenceServer server;
  // Connects and sends nothing, which leaves the session blocked in its first read.
  platform::Socket silent = testing::ConnectLoopback(server.port());
  platform::SleepMillis(50);  // the session is waiting for the identification
  const auto start = platform::MonotonicMillis();
  server.Stop();
  EXPECT_LT(platform::MonotonicMillis() - start, 5000);      // not the 10 s client wait
  EXPECT_EQ(testing::ReceiveUntilClosed(silent, 5000), "");  // the connection ended
  EXPECT_NE(server.WaitForLogLine("no identification"), "");
  EXPECT_NE(server.WaitForLogLine("stopped after 1 sessions"), "");
}

TEST(ServerLifecycle, SilentClientIsDroppedAfterTheClientWait) {
  ReferenceServer::Options options;
  // A short wait keeps the test quick; the 5000 below is only the ceiling for noticing the close.
  options.client_timeout_ms = 200;
  ReferenceServer server(options);
  platform::Socket silent = testing::ConnectLoopback(server.port());
  EXPECT_EQ(testing::ReceiveUntilClosed(silent, 5000), "");
  EXPECT_NE(server.WaitForLogLine("note=no identification"), "");
}

TEST(ServerLifecycle, WhatIsNotAnIdentificationIsRefusedWith10Or11) {
  ReferenceServer server;
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  const Case cases[] = {
      {"data block first", server::EncodeFrame(kMsgDataBlock, 0, 0, "abc"), 10},
      {"payload too short", server::EncodeFrame(kMsgIdentifyRequest, 72, 0, std::string(100, 'x')),
       10},
      {"length below a header", server::EncodeHeader(kMsgIdentifyRequest, 72, 8, 0), 10},
      {"length beyond any request", server::EncodeHeader(kMsgIdentifyRequest, 72, 1 << 30, 0), 10},
      {"records sealed with another key",
       server::EncodeFrame(kMsgIdentifyRequest, 72, 0, std::string(256, '\xFF')), 11},
  };
  // The first four cases break the framing: a wrong message, 100 bytes of payload, a length of 8
  // where the header alone takes 16, and a length of 2^30, which is refused from the header
  // without waiting for the data. The last has the right shape but contents that don't open, hence
  // 11.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A connection for each case keeps unread bytes of one from being taken for the next message.
    platform::Socket s = testing::ConnectLoopback(server.port());
    ASSERT_TRUE(server::SendBytes(s, c.bytes));
    server::Frame reply;
    ASSERT_EQ(server::ReadFrame(s, 0, 5000, &reply), server::ReadStatus::kOk);
    EXPECT_EQ(reply.number, kMsgEndReply);
    EXPECT_EQ(reply.code, c.code);
    // 16 is the bare header: the refusal carries no data.
    EXPECT_EQ(reply.length, 16);
  }
}

}  // namespace
}  // namespace vxfer
