// Fresh work files and the publication of a received file.
#include "platform/reception_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vxfer::platform {

UniqueFd CreateFreshFile(const char* path) { return CreateFresh(path); }

bool PublishFile(const std::string& temporary, const std::string& target) {
  // The process is single-threaded where it receives: reading the umask back is safe here.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::chmod(temporary.c_str(), static_cast<mode_t>(0666) & ~mask) != 0 ||
      ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool FlushFile(int fd) {
  for (;;) {
    if (::fdatasync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void StartWriteback(int fd) {
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool ReserveSpace(int fd, std::int64_t bytes) {
  if (bytes <= 0) return true;
  int r;
  do {
    r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool FlushFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return SyncFolder(slash == std::string::npos ? std::string(".")
                    : slash == 0               ? std::string("/")
                                               : path.substr(0, slash));
}

ReceptionLock::ReceptionLock(std::string path) : path_(std::move(path)) {
  // A holder removes the file before it lets go of it: a lock won on a file that is no longer
  // under the name is worthless, and the name is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_.valid()) return;
    int r;
    do {
      r = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      state_ = errno == EWOULDBLOCK ? State::kBusy : State::kFailed;
      fd_.Reset();
      return;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      state_ = State::kHeld;
      return;
    }
  }
  fd_.Reset();
  errno = EAGAIN;
}

ReceptionLock::~ReceptionLock() {
  if (state_ == State::kHeld) ::unlink(path_.c_str());
}

ssize_t CopyFileChunk(int in, int out, std::span<char> buffer, bool* write_failed) {
  *write_failed = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, buffer.size(), 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    *write_failed = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    return -1;
  }
  // Files the kernel cannot copy between: through the buffer.
  const ssize_t n = ReadFull(in, buffer.data(), buffer.size());
  if (n <= 0) return n;
  if (!WriteFull(out, buffer.data(), static_cast<std::size_t>(n))) {
    *write_failed = true;
    return -1;
  }
  return n;
}

}  // namespace vxfer::platform
