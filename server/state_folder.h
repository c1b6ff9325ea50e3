// The reference server's state folder: where each store lives, and the whole-file reads and
// atomic writes (temporary file, then rename) every store uses.
#pragma once

#include <optional>
#include <string>

namespace vxfer::server {

class StateFolder {
 public:
  explicit StateFolder(std::string root) : root_(std::move(root)) {}

  // Creates the folder and its sub-folders when missing. False with a reason on failure.
  [[nodiscard]] bool EnsureLayout(std::string* error) const;

  const std::string& root() const { return root_; }
  std::string OperatorsFile() const { return root_ + "/operators"; }
  std::string ProtocolFile() const { return root_ + "/protocol"; }
  std::string SettingsFile() const { return root_ + "/settings"; }
  std::string FaultsFile() const { return root_ + "/faults"; }
  std::string LogFile() const { return root_ + "/vxfer-server.log"; }
  std::string DefaultKeyFile() const;
  std::string ReceivedFolder() const { return root_ + "/received"; }    // files sent to us
  std::string AwaitingFolder() const { return root_ + "/awaiting"; }    // files awaiting reception
  std::string DownloadsFolder() const { return root_ + "/downloads"; }  // program, configuration
  std::string EventsFolder() const { return root_ + "/events"; }        // event reports

 private:
  std::string root_;
};

// The whole file, or empty when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// mkdir -p; true when the folder exists afterwards.
[[nodiscard]] bool MakeFolders(const std::string& path);

}  // namespace vxfer::server
