// The listener, the session threads and the clean stop.
#include "sessions/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sessions/session_handler.h"

namespace vxfer::server {

// Brings the server up, hands each accepted client to a thread of its own and takes everything
// down again. Start opens the stores, shares them with the sessions as plain pointers, listens,
// and only then starts the acceptor thread. The mutex guards the worker list and the session
// counts, which the acceptor and the finishing workers both change. A Server that failed halfway
// is destroyed on return, so Stop has to cope with parts that were never made.
std::unique_ptr<Server> Server::Start(const ServerOptions& options, std::string* error) {
  std::unique_ptr<Server> server(new Server());
  if (options.state_dir.empty()) {
    if (error) *error = "no state folder given";
    return nullptr;
  }
  if (!server->OpenStores(options, error)) return nullptr;
  server->ShareServices(options);
  if (!server->Listen(options, error) || !server->OpenWakePipe(error)) return nullptr;
  // port_ holds the port really bound, which differs from the option when that is 0 and the system
  // chooses.
  server->log_->Write("listening on " + options.address + ":" + std::to_string(server->port_));
  // The thread keeps a bare pointer. Returning the unique_ptr moves only the ownership, not the
  // object, and Stop joins the thread before the object goes away.
  server->acceptor_ = std::thread([s = server.get()]() { s->AcceptLoop(); });
  return server;
}

bool Server::OpenStores(const ServerOptions& options, std::string* error) {
  state_ = std::make_unique<StateFolder>(options.state_dir);
  const StateFolder& state = *state_;
  if (!state.EnsureLayout(error)) return false;
  if (!LoadServerSettings(state.SettingsFile(), &services_.settings, error)) return false;
  // Options are applied after the settings file is loaded, so they win over it; 0 or less keeps
  // the file's value.
  if (options.client_timeout_ms > 0)
    services_.settings.client_timeout_ms = options.client_timeout_ms;
  if (options.max_sessions_per_address > 0) {
    services_.settings.max_sessions_per_address = options.max_sessions_per_address;
  }
  const std::string key_path = options.key_path.empty() ? state.DefaultKeyFile() : options.key_path;
  key_ = ServerTransformKey::Load(key_path, error);
  if (!key_) return false;
  operators_ = std::make_unique<OperatorStore>(state.OperatorsFile());
  if (!operators_->Load(error)) return false;
  protocols_ = std::make_unique<ProtocolCounter>(state.ProtocolFile());
  // The number itself is not needed here. Reading it makes an unusable counter stop the start
  // instead of the first session that needs it.
  if (protocols_->Last(error) < 0) return false;
  awaiting_ = std::make_unique<AwaitingStore>(state.AwaitingFolder());
  uploads_ = std::make_unique<UploadStore>(state.ReceivedFolder());
  downloads_ = std::make_unique<DownloadStore>(state.DownloadsFolder());
  events_ = std::make_unique<EventLog>(state.EventsFolder());
  log_ =
      std::make_unique<SessionLog>(options.log_path.empty() ? state.LogFile() : options.log_path);
  return true;
}

// Runs after OpenStores, since it copies the pointers of the stores and reads the final settings.
// The Server keeps the ownership, so the sessions must be over before it is destroyed.
void Server::ShareServices(const ServerOptions& options) {
  ServerServices& services = services_;
  services.key = key_.get();
  services.operators = operators_.get();
  services.protocols = protocols_.get();
  services.awaiting = awaiting_.get();
  services.uploads = uploads_.get();
  services.downloads = downloads_.get();
  services.events = events_.get();
  services.log = log_.get();
  logon_throttle_ = std::make_unique<LogonThrottle>(services.settings.logon_failures_before_delay,
                                                    services.settings.logon_delay_ms,
                                                    services.settings.logon_lock_ms);
  services.logon_throttle = logon_throttle_.get();
  services.faults = FaultPlan(options.faults, state_->FaultsFile());
  // The block work of every session shares the cores.
  block_pool_ = std::make_unique<BlockPool>();
  services.block_pool = block_pool_.get();
}

bool Server::Listen(const ServerOptions& options, std::string* error) {
  platform::Ipv4 address = 0;
  if (!platform::ParseDottedIpv4(options.address.c_str(), &address)) {
    if (error) *error = "address " + options.address + " is not a dotted IPv4 address";
    return false;
  }
  listener_ = platform::Socket::Open(SOCK_STREAM);
  std::uint16_t port = 0;
  // The chain stops at the first failing call, so errno still belongs to that call when the
  // message is built.
  if (!listener_.valid() || listener_.SetReuseAddress() != 0 ||
      listener_.Bind(address, static_cast<std::uint16_t>(options.port)) != 0 ||
      listener_.Listen(128) != 0 || listener_.LocalAddress(nullptr, &port) != 0) {
    if (error) {
      *error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " +
               std::strerror(errno);
    }
    return false;
  }
  port_ = port;
  return true;
}

bool Server::OpenWakePipe(std::string* error) {
  int wake_pipe[2] = {-1, -1};
  // The pipe wakes the acceptor, which polls without a timeout and would otherwise sleep until the
  // next client came.
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  wake_read_.Reset(wake_pipe[0]);
  wake_write_.Reset(wake_pipe[1]);
  return true;
}

Server::~Server() { Stop(); }

void Server::AcceptLoop() {
  for (;;) {
    {
      // Wait for a free slot before taking another client off the listen queue.
      std::unique_lock lock(mutex_);
      // The stop flag is part of the condition; without it a full server could not be stopped
      // until a session ended.
      slot_free_.wait(lock, [this]() {
        return stopping_ || active_ < static_cast<std::size_t>(services_.settings.max_connections);
      });
    }
    ReapFinished();
    if (stopping_) return;
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    platform::Ipv4 peer_address = 0;
    std::uint16_t peer_port = 0;
    platform::Socket accepted = listener_.Accept(&peer_address, &peer_port);
    if (!accepted.valid()) continue;  // the client went away first, or no descriptor was free
    const std::string peer = platform::DottedText(peer_address) + ":" + std::to_string(peer_port);
    {
      // One address may not take every slot: more of its connections are closed at once.
      std::lock_guard lock(mutex_);
      // With a limit of 4, the fifth connection of an address is refused. Leaving the loop body
      // destroys the accepted socket, which closes it.
      if (per_address_[peer_address] >= services_.settings.max_sessions_per_address) {
        log_->Write("refused " + peer + ": " + std::to_string(per_address_[peer_address]) +
                    " sessions of that address already");
        continue;
      }
    }
    // Every answer is awaited by the client before it goes on: send each one at once. A client
    // that stops reading fails the send after a while instead of holding the thread.
    (void)accepted.SetNoDelay();
    (void)accepted.SetSendTimeout(services_.settings.send_timeout_ms);
    // The socket is shared because Stop shuts it down from another thread while the session is
    // still using it.
    auto socket = std::make_shared<platform::Socket>(std::move(accepted));
    const std::uint64_t number = ++sessions_;
    // The lock is held until the thread object has been stored. A session that ends at once waits
    // for it, so the worker cannot be marked done, and then joined, before its thread is in place.
    std::lock_guard lock(mutex_);
    ++active_;
    ++per_address_[peer_address];
    // The list keeps its elements where they are, so the reference the thread holds stays valid
    // while other workers are added or removed.
    Worker& worker = workers_.emplace_back();
    worker.socket = socket;
    worker.thread = std::thread([this, socket, number, peer, peer_address, &worker]() {
      Serve(socket, number, peer);
      std::lock_guard inner(mutex_);
      --active_;
      // Addresses without sessions are dropped, so the map does not keep an entry for every past
      // client.
      if (--per_address_[peer_address] == 0) per_address_.erase(peer_address);
      worker.done = true;
      slot_free_.notify_all();
    });
  }
}

void Server::Serve(std::shared_ptr<platform::Socket> socket, std::uint64_t number,
                   std::string peer) {
  ServeSession(*socket, number, peer, services_);
  socket->ShutdownBoth();
}

void Server::ReapFinished() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // The next position is taken first, because after the splice the iterator belongs to the
      // other list.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (auto& w : finished) w.thread.join();
}

// The order matters: the acceptor is joined first so that no new worker can appear, then the
// connections are shut down, then the workers are joined. A second call does nothing, and one made
// meanwhile waits for the first to finish.
void Server::Stop() {
  std::call_once(stopped_, [this]() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      slot_free_.notify_all();
    }
    if (wake_write_.valid()) {
      const char byte = 1;
      (void)!::write(wake_write_.get(), &byte, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
      // Sessions blocked on their clients see the end of their connections.
      std::lock_guard lock(mutex_);
      for (auto& w : workers_) w.socket->ShutdownBoth();
    }
    // The mutex is not held here, since each ending session needs it to sign off; joining under it
    // would deadlock.
    for (auto& w : workers_) {
      if (w.thread.joinable()) w.thread.join();
    }
    workers_.clear();
    listener_.Close();
    if (log_) log_->Write("stopped after " + std::to_string(sessions_) + " sessions");
  });
}

}  // namespace vxfer::server
