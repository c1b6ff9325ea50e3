// Fifty clients at once against one server on loopback, each sending a file of its own size
// (from a few bytes to a few volumes, compressed or not): every file arrives whole under a
// protocol number of its own, within a bounded time, and the server's threads and memory stay
// bounded.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/reference_server.h"
#include "support/send_e2e_fixture.h"

namespace vxfer::testing {
namespace {

// A field of /proc/PID/status ("Threads", "VmHWM"), as a number; -1 when missing.
long StatusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

class LoadE2E : public SendE2E {};

TEST_F(LoadE2E, FiftyClientsAtOnce) {
  constexpr int kClients = 50;
  // All the clients come from one address: the server is started as an operator would start it
  // for a host that runs many clients at once, with that address let have every slot.
  ASSERT_EQ(server_->SignalAndWait(SIGTERM, 10000), 0);
  ASSERT_TRUE(RestartServer({"--client-timeout-ms", "60000", "--max-sessions-per-address", "64"}));
  Logon();  // every client identifies from the authentication file

  std::vector<std::string> data(kClients);
  std::vector<ProcessResult> results(kClients);
  std::vector<std::string> folders(kClients);
  for (int i = 0; i < kClients; ++i) {
    folders[i] = Work("client" + std::to_string(i));
    std::filesystem::create_directory(folders[i]);
    const std::size_t size = 1 + static_cast<std::size_t>(i) * 997 * (i % 5 + 1);
    data[i] = i % 2 ? RandomBytes(size) : RecordText(size);
    WriteFile(folders[i] + "/load.dat", data[i]);
  }
  long most_threads = 0;
  std::atomic<int> running{kClients};
  std::thread watcher([&]() {
    while (running > 0) {
      most_threads = std::max(most_threads, StatusField(server_->pid(), "Threads"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i]() {
      std::vector<std::string> args = {"E", "load.dat", "-D3050", "-V8192"};
      if (i % 3 == 0) args.push_back("-S");
      ProcessOptions options;
      options.working_dir = folders[i];
      options.timeout_ms = 240000;
      results[i] = install_.Run(args, options);
      --running;
    });
  }
  for (auto& c : clients) c.join();
  watcher.join();

  std::set<std::string> protocols;
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    ASSERT_EQ(results[i].exit_code, 0) << results[i].out;
    const std::string protocol = ReadFile(folders[i] + "/AXFERCL.NUM").substr(0, 8);
    protocols.insert(protocol);
    EXPECT_TRUE(FileExists(Received(protocol, "complete")));
    EXPECT_TRUE(SameBytes(ReadFile(Received(protocol, "data")), data[i]));
  }
  EXPECT_EQ(protocols.size(), static_cast<std::size_t>(kClients));
  // One thread per session and a few for each volume at work, no more than the slots allow.
  EXPECT_GT(most_threads, 0);
  EXPECT_LT(most_threads, 64 * 4 + 8);
  const long peak_kib = StatusField(server_->pid(), "VmHWM");
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, 1024 * 1024) << "the server's peak memory, KiB";
}

}  // namespace
}  // namespace vxfer::testing
