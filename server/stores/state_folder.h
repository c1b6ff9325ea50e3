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

// A file of the state folder as a store reads it: its text; or nothing, with `error` empty when
// the file is not there (a store that starts empty) and naming the file and the reason when it
// is there but cannot be read (a store must never take such a file for an empty one).
std::optional<std::string> ReadStateFile(const std::string& path, std::string* error);

// Admin commands run as root act as the owner of the state folder, so that every file they
// write stays the server's: when the process runs as root and the folder (existing) belongs to
// another account, takes that account's user and group. False with a message that says how to
// run the command when the switch fails.
[[nodiscard]] bool ActAsStateOwner(const std::string& state_dir, std::string* error);
// mkdir -p; true when the folder exists afterwards.
[[nodiscard]] bool MakeFolders(const std::string& path);

}  // namespace vxfer::server
