// The extraction folder on POSIX systems: an open descriptor, every name resolved through the
// *at calls without following a symbolic link.
#include "unz_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace izip {

namespace {

// O_NOFOLLOW makes the open fail when the name's last component is a symbolic link, and
// O_DIRECTORY does the same for a plain file.
int OpenFolderAt(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes `path` and its missing parents (like mkdir -p).
int MakeFolders(const std::string& path) {
  // Starts at 1 so a leading '/' never yields an empty prefix: "/a/b" makes "/a", then "/a/b".
  // EEXIST passes even for a file; the open that follows in Open reports that as ENOTDIR.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string prefix = path.substr(0, i);
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
  }
  return 0;
}

}  // namespace

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor cannot close the descriptor this object now owns.
Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int Folder::Open(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  // Without O_NOFOLLOW, the root itself may be a symbolic link; links are refused only for names
  // below it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0) return 0;
  if (errno != ENOENT) return errno;
  if (const int error = MakeFolders(path); error != 0) return error;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0 ? 0 : errno;
}

int Folder::OpenChild(const std::string& name, Folder* child) const {
  int fd = OpenFolderAt(fd_, name.c_str());
  if (fd < 0 && errno == ENOENT) {
    // EEXIST means someone else made the name after the first open; the second open still refuses
    // a link or file.
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    fd = OpenFolderAt(fd_, name.c_str());
  }
  if (fd < 0) return errno;  // ELOOP or ENOTDIR: a link or a file stands in the way
  *child = Folder();
  // The assignment of an empty Folder above has already closed whatever *child held.
  child->fd_ = fd;
  return 0;
}

Folder::Entry Folder::Look(const std::string& name) const {
  struct stat existing {};
  if (::fstatat(fd_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return Entry::kNothing;
  return S_ISDIR(existing.st_mode) ? Entry::kFolder : Entry::kOther;
}

// The counter is shared by all folders in the process, so each attempt gets a new name, such as
// ".izt4242.0.1700000000" for process 4242. The caller owns the descriptor, and *name is written
// only on success.
int Folder::CreateTemporary(std::string* name) const {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char text[64];
    std::snprintf(text, sizeof text, ".izt%ld.%u.%ld", static_cast<long>(::getpid()),
                  counter.fetch_add(1), static_cast<long>(::time(nullptr)));
    // O_EXCL makes the existence check and the creation one step, so an existing file is never
    // opened or truncated.
    const int fd = ::openat(fd_, text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *name = text;
      return fd;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

int Folder::Rename(const std::string& from, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

void Folder::Remove(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

void SetModifiedTime(int fd, std::time_t mtime) {
  // Access time comes first, modification time second, both in whole seconds.
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  (void)::futimens(fd, times);
}

}  // namespace izip
