// Locks and writers of other processes, found through flock, fcntl and /proc.
#include "platform/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_io.h"

namespace vxfer::platform {
namespace {

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

bool LockedByOther(int fd) {
  // flock: an exclusive attempt fails while any other open file description holds a lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
  } else {
    ::flock(fd, LOCK_UN);
  }
  // fcntl: F_GETLK reports a lock of another process that would conflict with a write lock.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file
  return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The open flags of descriptor `fd_name` of process `pid`, from its fdinfo; -1 when unknown.
long OpenFlags(const std::string& pid, const char* fd_name) {
  const std::string path = "/proc/" + pid + "/fdinfo/" + fd_name;
  UniqueFd info = OpenForReading(path.c_str());
  if (!info.valid()) return -1;
  char text[512];
  const ssize_t n = ReadFull(info.get(), text, sizeof text - 1);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* flags = std::strstr(text, "flags:");
  if (flags == nullptr) return -1;
  return std::strtol(flags + 6, nullptr, 8);
}

bool OpenForWritingByOther(const struct stat& file) {
  DirPtr proc(::opendir("/proc"));
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  while (const dirent* p = ::readdir(proc.get())) {
    if (!AllDigits(p->d_name) || self == p->d_name) continue;
    const std::string pid = p->d_name;
    const std::string fd_dir = "/proc/" + pid + "/fd";
    DirPtr fds(::opendir(fd_dir.c_str()));
    if (!fds) continue;  // gone, or not ours to inspect
    while (const dirent* f = ::readdir(fds.get())) {
      if (!AllDigits(f->d_name)) continue;
      const std::string link = fd_dir + "/" + f->d_name;
      // Only descriptors of files in the file system (not sockets, pipes, ...) can match.
      char target[16];
      if (::readlink(link.c_str(), target, sizeof target) <= 0 || target[0] != '/') continue;
      struct stat st {};
      if (::stat(link.c_str(), &st) != 0) continue;
      if (st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
      const long flags = OpenFlags(pid, f->d_name);
      if (flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int FileErrorCause(int error) {
  switch (error) {
    case ENOENT:
      return kCauseNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kCauseBadPath;
    case EMFILE:
    case ENFILE:
      return kCauseTooManyOpen;
    case EACCES:
    case EPERM:
      return kCauseAccessDenied;
    case EISDIR:
      return kCauseInvalidFile;
    case EIO:
      return kCauseHardwareIo;
    case ENOSPC:
      return kCauseDiskFull;
    default:
      return kCauseOther;
  }
}

bool HeldByAnotherProcess(int fd) {
  if (LockedByOther(fd)) return true;
  struct stat file {};
  if (::fstat(fd, &file) != 0) return false;
  return OpenForWritingByOther(file);
}

int ExclusiveOpenCause(const std::string& path) {
  // Without O_NONBLOCK a FIFO would wait here for a writer.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return FileErrorCause(errno);
  // A folder opens for reading here; an exclusive open of one fails.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return FileErrorCause(errno);
  if (S_ISDIR(st.st_mode)) return FileErrorCause(EISDIR);
  return HeldByAnotherProcess(file.get()) ? kCauseSharingViolation : 0;
}

}  // namespace vxfer::platform
