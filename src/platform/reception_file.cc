// Fresh work files and the publication of a received file.
#include "platform/reception_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vxfer::platform {

UniqueFd CreateFreshFile(const char* path) {
  if (::unlink(path) != 0 && errno != ENOENT) return UniqueFd();
  return UniqueFd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(0600)));
}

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

}  // namespace vxfer::platform
