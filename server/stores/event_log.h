// The event reports operators sent (routine R with -E, D with -E or -I), kept per institution in
// the state folder's events/<INSTITUTION> file, one line each:
// yyyymmddhhmmss;TRANSACTION;DEPENDENCY/OPERATOR;EVENT;PROTOCOL;ERROR;OTHER-OPERATOR.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vxfer::server {

class EventLog {
 public:
  explicit EventLog(std::string folder) : folder_(std::move(folder)) {}

  // Appends one line to the institution's file. False with a reason.
  bool Record(const std::string& institution, const std::string& line, std::string* error);
  // The institution's lines, oldest first.
  std::vector<std::string> Lines(const std::string& institution) const;

 private:
  std::string folder_;
  mutable std::mutex mutex_;
};

}  // namespace vxfer::server
