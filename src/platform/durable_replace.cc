// Durable replacement of a whole file.
#include "platform/durable_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace vxfer::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string ReplacementTarget(const std::string& path) { return LinkTarget(path); }

std::string DurableTemporary(const std::string& target) { return target + ".new"; }

bool ReplaceDurably(const std::string& path, std::string_view data, int mode) {
  const std::string target = ReplacementTarget(path);
  const std::string temporary = DurableTemporary(target);
  struct stat previous {};
  const bool replaces = ::stat(target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode);
  mode_t bits = static_cast<mode_t>(mode);
  if (replaces) {
    bits = previous.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bits &= ~mask;
  }
  UniqueFd fd = CreateFresh(temporary.c_str());
  if (!fd.valid()) return false;
  // The group of the file it replaces, where this account may give it (a member of that group);
  // otherwise the folder's rules decide.
  if (replaces) (void)!::fchown(fd.get(), static_cast<uid_t>(-1), previous.st_gid);
  bool ok = WriteFull(fd.get(), data.data(), data.size()) && ::fchmod(fd.get(), bits) == 0 &&
            ::fsync(fd.get()) == 0;
  ok = fd.Reset() && ok;
  if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) {
    // The new name on the disk too; the file itself already is. The new file is in place
    // either way, so a folder that cannot be flushed does not undo the replacement.
    (void)SyncFolder(FolderOf(target));
    return true;
  }
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

}  // namespace vxfer::platform
