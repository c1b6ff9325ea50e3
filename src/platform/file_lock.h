// An advisory lock on a file (flock), held between processes for as long as the object lives:
// the way the server's stores and its commands take turns at a read-modify-write of a file.
#pragma once

#include <string>

#include "platform/file_io.h"

namespace vxfer::platform {

class ExclusiveFileLock {
 public:
  // Creates the lock file when missing (owner-only) and waits for the lock. held() is false,
  // with a reason in *error, when it cannot be had.
  ExclusiveFileLock(const std::string& path, std::string* error);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  bool held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

}  // namespace vxfer::platform
