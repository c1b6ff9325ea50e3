// The server's log: one line per session (time stamp, session number, peer, operator,
// transaction, result and a note), to a file in the state folder or to standard error. Never a
// password or a decrypted record.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vxfer::server {

class SessionLog {
 public:
  // path "-" writes to standard error; otherwise lines are appended to the file.
  explicit SessionLog(std::string path) : path_(std::move(path)) {}
  void Write(const std::string& text);
  const std::string& path() const { return path_; }

 private:
  std::mutex mutex_;
  std::string path_;
};

}  // namespace vxfer::server
