// Files awaiting reception: what the server holds for an operator (or for every operator of an
// institution) to receive. Each file is a folder awaiting/<INSTITUTION>/<PROTOCOL>/ holding the
// data and a small "name=value" meta file; a file appears whole (made aside, then renamed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxfer::server {

struct AwaitingFile {
  std::string protocol;     // 8 digits
  std::string institution;  // 5 characters
  std::string target;       // "DEPENDENCY/OPERATOR", or "*" for every operator of the institution
  std::string document;     // document code, empty when none
  std::string name;         // the file's name as delivered
  std::int64_t size = 0;
  std::string data_path;     // where the data is
  std::string placed;        // yyyymmddhhmmss when delivered to the outbox; empty for older files
  bool delivered = false;    // the operator received it whole
  std::string delivered_at;  // yyyymmddhhmmss of that reception

  // The folder of the file, holding data, meta and the cached payloads.
  std::string Folder() const;
  // "awaiting" or "delivered".
  const char* State() const { return delivered ? "delivered" : "awaiting"; }
};

class AwaitingStore {
 public:
  explicit AwaitingStore(std::string folder) : folder_(std::move(folder)) {}

  // Places a copy of source under protocol for the operator of id20 (an operator part of blanks:
  // every operator of the institution). False with a reason on failure.
  [[nodiscard]] bool Deliver(std::string_view id20, std::string_view document,
                             const std::string& source, const std::string& protocol,
                             std::string* error);

  // The waiting file with the lowest protocol number for the operator of id20 and, when document
  // is not blank, of that document; empty when there is none.
  std::optional<AwaitingFile> FindFor(std::string_view id20, std::string_view document) const;

  // The file of that protocol when it is addressed to the operator of id20 (to that operator or
  // to every operator of its institution); empty otherwise, or when there is none.
  std::optional<AwaitingFile> FindAddressed(std::string_view id20, std::string_view protocol) const;

  // Every file addressed to the operator of id20, delivered or not, by protocol number.
  std::vector<AwaitingFile> ListFor(std::string_view id20) const;

  // A name for the temporary files of a session (listings), in the store's folder.
  std::string SpoolPath(std::uint64_t session) const {
    return folder_ + "/.spool-" + std::to_string(session);
  }

  // Records that the file has been received whole (state delivered, with the time stamp).
  bool MarkDelivered(const AwaitingFile& file, const std::string& stamp, std::string* error);

 private:
  std::string folder_;
};

// True for a text made only of A-Z, a-z and 0-9 (1 to `most` characters): safe as a path part.
bool IsPlainName(std::string_view text, std::size_t most);

}  // namespace vxfer::server
