// Fresh work files and the publication of a received file.
#include "platform/reception_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

bool FlushFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return SyncFolder(slash == std::string::npos ? std::string(".")
                    : slash == 0               ? std::string("/")
                                               : path.substr(0, slash));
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
