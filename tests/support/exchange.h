// The one end-to-end exchange: the built vxfer-server running on a free loopback port with its
// own state folder and the demo key, and an install folder of the built VXFERCL whose
// configuration points at it. Tests hold one, or derive their fixture from one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/install_folder.h"
#include "support/process_runner.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

struct ExchangeSetup {
  std::string settings;                     // the server's settings file, when not empty
  std::vector<std::string> extra_run_args;  // added to "run --state STATE --key KEY --port 0"
  // Operators made (id, password) before the server starts.
  std::vector<std::pair<std::string, std::string>> operators;
  bool zip_libraries = false;  // the built zip libraries copied into the install folder
  // The client's configuration for the server's port; unset: the sample configuration.
  std::function<std::string(int port)> configuration;
};

class Exchange {
 public:
  // Writes the server's settings file (when not empty), starts the server (extra_run_args are
  // added to "run"), then makes the install folder.
  explicit Exchange(const std::string& settings = "",
                    const std::vector<std::string>& extra_run_args = {});
  explicit Exchange(ExchangeSetup setup);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  int port() const { return server_->port(); }
  const TempDir& state() const { return state_; }
  InstallFolder& client() { return install_; }
  ServerProcess& server_process() { return *server_; }

  // "vxfer-server operator --state STATE --id ID ARGS..."; false when the command failed.
  bool Operator(const std::string& id, const std::vector<std::string>& args);
  // "vxfer-server deliver": places a file holding `data` for the operator; its protocol number.
  std::string Deliver(const std::string& id, const std::string& data);
  // Replaces the server's faults file (one fault per line), read at every session start.
  void SetFaults(const std::string& lines);
  // Points the client at another port (for a refused connection).
  void AimClientAt(int port);
  // A new server on the same state folder and with the same arguments, in place of one that
  // has ended (or been signalled and waited for); the client is aimed at it. False when it did
  // not start.
  [[nodiscard]] bool RestartServer();
  // The same with other arguments added to "run" from now on.
  [[nodiscard]] bool RestartServer(const std::vector<std::string>& extra_run_args);

  // Runs the installed VXFERCL in its working folder.
  ProcessResult Run(const std::vector<std::string>& args) const { return install_.Run(args); }

  // A run with -M added: the process, and the result message it wrote to the message file
  // (Windows-1252, without its line end; empty when there was none).
  struct Outcome {
    ProcessResult process;
    std::string result;
  };
  Outcome RunForResult(const std::vector<std::string>& args) const;
  // The client's log texts (time stamps removed), Windows-1252.
  std::vector<std::string> LogTexts() const;

 protected:
  // A fixture that derives from the exchange reaches its parts by these names.
  TempDir state_;
  std::unique_ptr<ServerProcess> server_;
  InstallFolder install_;

 private:
  [[nodiscard]] bool StartServer();

  ExchangeSetup setup_;
};

}  // namespace vxfer::testing
