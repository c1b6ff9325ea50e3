// flock-based file locks.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace vxfer::platform {

// Opens or creates the lock file, then blocks in flock until the exclusive lock is had; a failed
// open skips the wait, so result stays -1 and the message carries open's errno.
ExclusiveFileLock::ExclusiveFileLock(const std::string& path, std::string* error)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  int result = -1;
  if (fd_.valid()) {
    // A signal can interrupt the wait; only then is it repeated.
    do {
      result = ::flock(fd_.get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
  }
  held_ = result == 0;
  if (!held_ && error) *error = "cannot lock " + path + ": " + std::strerror(errno);
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (held_) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace vxfer::platform
