// What routine D downloads: program files, each under a protocol number of its own
// (downloads/program/<PROTOCOL>/), and the one current configuration (downloads/configuration/),
// each placed whole by a command of the server. Entries have the form of outbox files, so that
// a reception serves them the same way.
#pragma once

#include <optional>
#include <string>

#include "stores/awaiting_store.h"

namespace vxfer::server {

class DownloadStore {
 public:
  explicit DownloadStore(std::string folder) : folder_(std::move(folder)) {}

  // Places a copy of the program file under the protocol number (refused when an entry already
  // stands under it). False with a reason.
  bool PlaceProgram(const std::string& source, const std::string& protocol, std::string* error);
  // Replaces the configuration offered for download by a copy of `source` (a plain
  // configuration). False with a reason.
  bool PlaceConfiguration(const std::string& source, std::string* error);

  std::optional<AwaitingFile> Program(const std::string& protocol) const;
  std::optional<AwaitingFile> Configuration() const;

 private:
  // Copies source into a fresh folder that then takes the place of `folder` (replace: one
  // already there goes; otherwise it is kept and the placing refused).
  bool Place(const std::string& source, const std::string& folder, const std::string& protocol,
             bool replace, std::string* error);
  std::optional<AwaitingFile> Entry(const std::string& folder, const std::string& protocol) const;

  std::string folder_;
};

}  // namespace vxfer::server
