// The protocol number counter: the 8-digit numbers the server gives the files it receives and
// delivers. Persistent in the state folder; safe between the server's threads and between the
// server and the deliver command running at the same time (a lock file).
#pragma once

#include <mutex>
#include <string>

namespace vxfer::server {

inline constexpr int kProtocolDigits = 8;

class ProtocolCounter {
 public:
  explicit ProtocolCounter(std::string path) : path_(std::move(path)) {}

  // The next protocol number as 8 digits, written to the counter file before it is returned
  // (after 99999999 comes 00000001). Empty with a reason when the file cannot be read or written.
  std::string Next(std::string* error);
  // The last number given (0 when there is no counter file yet), or -1 with the reason when the
  // counter file cannot be read or holds no number.
  long Last(std::string* error = nullptr) const;

 private:
  std::mutex mutex_;
  std::string path_;
};

}  // namespace vxfer::server
