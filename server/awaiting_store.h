// Files awaiting reception: what the server holds for an operator (or for every operator of an
// institution) to receive. Each file is a folder awaiting/<INSTITUTION>/<PROTOCOL>/ holding the
// data and a small "name=value" meta file; a file appears whole (made aside, then renamed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxfer::server {

struct AwaitingFile {
  std::string protocol;     // 8 digits
  std::string institution;  // 5 characters
  std::string target;       // "DEPENDENCY/OPERATOR", or "*" for every operator of the institution
  std::string document;     // document code, empty when none
  std::string name;         // the file's name as delivered
  std::int64_t size = 0;
  std::string data_path;  // where the data is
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

 private:
  std::string folder_;
};

// True for a text made only of A-Z, a-z and 0-9 (1 to `most` characters): safe as a path part.
bool IsPlainName(std::string_view text, std::size_t most);

}  // namespace vxfer::server
