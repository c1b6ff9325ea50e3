// The reference server: listens on a loopback (or given) address, serves each client in its own
// thread (at most max-connections at a time; more wait in the listen queue), and stops cleanly.
// Usable in-process by tests as well as by the run command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/socket.h"
#include "sessions/fault_plan.h"
#include "sessions/server_services.h"
#include "stores/state_folder.h"

namespace vxfer::server {

struct ServerOptions {
  std::string state_dir;  // required
  std::string key_path;   // empty: <state>/vxfer-server.key
  std::string address = "127.0.0.1";
  int port = 0;                       // 0: any free port
  std::vector<Fault> faults;          // for every run of the server
  std::string log_path;               // empty: <state>/vxfer-server.log; "-": standard error
  int client_timeout_ms = -1;         // > 0 replaces the settings file's value
  int max_sessions_per_address = -1;  // > 0 replaces the settings file's value
};

class Server {
 public:
  // Loads the key, the settings and the operators, binds and starts serving. Null with a reason
  // on failure.
  static std::unique_ptr<Server> Start(const ServerOptions& options, std::string* error);
  // Stops and waits for every session to end.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  // Stops accepting, ends the sessions in progress (their connections are shut down) and waits
  // for every thread. Safe to call more than once.
  void Stop();
  // Sessions accepted so far.
  std::uint64_t sessions() const { return sessions_; }
  // The store of received files the sessions share (its claims are in memory).
  UploadStore& uploads() { return *uploads_; }

 private:
  Server() = default;
  // Start's phases, each false with the reason in `error`: the state folder's stores and the
  // settings; the block pool; the listening socket; the pipe that wakes the acceptor to stop.
  [[nodiscard]] bool OpenStores(const ServerOptions& options, std::string* error);
  void ShareServices(const ServerOptions& options);
  [[nodiscard]] bool Listen(const ServerOptions& options, std::string* error);
  [[nodiscard]] bool OpenWakePipe(std::string* error);
  void AcceptLoop();
  void Serve(std::shared_ptr<platform::Socket> socket, std::uint64_t number, std::string peer);
  void ReapFinished();

  struct Worker {
    std::thread thread;
    std::shared_ptr<platform::Socket> socket;
    std::atomic<bool> done{false};
  };

  std::unique_ptr<StateFolder> state_;
  std::unique_ptr<ServerTransformKey> key_;
  std::unique_ptr<OperatorStore> operators_;
  std::unique_ptr<ProtocolCounter> protocols_;
  std::unique_ptr<AwaitingStore> awaiting_;
  std::unique_ptr<UploadStore> uploads_;
  std::unique_ptr<DownloadStore> downloads_;
  std::unique_ptr<EventLog> events_;
  std::unique_ptr<SessionLog> log_;
  std::unique_ptr<LogonThrottle> logon_throttle_;
  std::unique_ptr<BlockPool> block_pool_;      // outlives the sessions: Stop joins them first
  std::map<platform::Ipv4, int> per_address_;  // sessions in progress of each peer address
  ServerServices services_;

  platform::Socket listener_;
  platform::UniqueFd wake_read_;  // the acceptor's poll wakes when Stop writes a byte
  platform::UniqueFd wake_write_;
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> sessions_{0};
  std::mutex mutex_;
  std::condition_variable slot_free_;
  std::list<Worker> workers_;
  std::size_t active_ = 0;
  std::once_flag stopped_;
};

}  // namespace vxfer::server
