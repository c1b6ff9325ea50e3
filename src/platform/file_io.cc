// Owning file descriptors and whole-count reads and writes over POSIX files.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vxfer::platform {
namespace {

// Wraps POSIX calls so that opened descriptors come back inside a UniqueFd, which closes them on
// every path out, and so that short or interrupted transfers are carried on by loops. The two
// replacing functions build on these pieces: they create a temporary, write it through WriteFull,
// flush it, close it and only then rename it over the real name. Failure is passed up as an
// invalid descriptor, false or -1, with the reason left in errno, so errno must be read before
// another system call.
constexpr mode_t kWorkFilePermissions = 0600;

}  // namespace

bool UniqueFd::Reset(int fd) {
  bool ok = true;
  // The old descriptor is given up even when close() fails: Linux has freed the number by then,
  // and a second close could hit a file another thread has just opened.
  if (fd_ >= 0) ok = ::close(fd_) == 0;
  fd_ = fd;
  return ok;
}

UniqueFd OpenForReading(const char* path) { return UniqueFd(::open(path, O_RDONLY | O_CLOEXEC)); }

UniqueFd OpenWorkFileForReading(const char* path) {
  return UniqueFd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

UniqueFd CreateForWriting(const char* path, int permissions) {
  return UniqueFd(
      ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(permissions)));
}

UniqueFd CreateOwnerOnly(const char* path) {
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kWorkFilePermissions));
  // The creation's mode reaches only a new file, and through the umask: an older file keeps its
  // bits unless they are set here. A refusal leaves the file as it was, still usable.
  if (fd.valid()) (void)::fchmod(fd.get(), kWorkFilePermissions);
  return fd;
}

bool EmptyFile(const char* path) {
  // Without O_CREAT a missing file fails with ENOENT. The temporary UniqueFd closes the descriptor
  // at the end of this statement.
  return UniqueFd(::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC)).valid();
}

UniqueFd CreateNew(const char* path) {
  return UniqueFd(
      ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kWorkFilePermissions));
}

UniqueFd CreateFresh(const char* path) {
  // unlink() removes a symbolic link itself and leaves its target alone. ENOENT only means that
  // the name was already free.
  if (::unlink(path) != 0 && errno != ENOENT) return UniqueFd();
  return CreateNew(path);
}

UniqueFd CreateUnnamedFile(const std::string& folder) {
  return UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kWorkFilePermissions));
}

bool IsSymbolicLink(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTarget(const std::string& path) {
  if (!IsSymbolicLink(path.c_str())) return path;
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return path;
  // readlink() writes no terminating zero, so the length has to come from n.
  const std::string text(target, static_cast<std::size_t>(n));
  if (text[0] == '/') return text;
  const std::size_t slash = path.rfind('/');
  // The slash is kept with the folder: for /a/b/link pointing to ../c this gives /a/b/../c. A link
  // named without a folder yields its text alone.
  return slash == std::string::npos ? text : path.substr(0, slash + 1) + text;
}

ssize_t ReadFull(int fd, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;  // report what arrived; the next call meets the error again
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // pread() leaves the file position alone, so the offset must advance by hand: from offset 100,
    // after 40 bytes have arrived, the next call reads at 140.
    const ssize_t n = ::pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// Writes all `count` bytes through `write_some` (a write, or a positioned write at `done` bytes
// in). False with errno set when the system refuses part of them (no progress: ENOSPC).
template <typename WriteSome>
bool WriteAll(const void* data, std::size_t count, WriteSome write_some) {
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write_some(in + done, count - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that returns 0 sets no errno, and retrying it could loop forever, so it is turned
    // into an error here.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFull(int fd, const void* data, std::size_t count) {
  // The count already written is ignored here because write() moves the file position itself;
  // WriteAt needs it to work out its next offset.
  return WriteAll(data, count, [fd](const char* from, std::size_t n, std::size_t) {
    return ::write(fd, from, n);
  });
}

bool WriteAt(int fd, const void* data, std::size_t count, std::int64_t offset) {
  return WriteAll(data, count, [fd, offset](const char* from, std::size_t n, std::size_t done) {
    return ::pwrite(fd, from, n, offset + static_cast<off_t>(done));
  });
}

std::string_view TextLineEnd() { return "\n"; }

bool ReplaceFile(const std::string& path, std::string_view data, int mode, std::string* error) {
  static std::atomic<unsigned> sequence{0};
  // The process number keeps processes apart and the atomic counter keeps threads and repeated
  // calls apart: process 812 uses .tmp.812.0, then .tmp.812.1.
  const std::string temp =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence++);
  UniqueFd fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd.valid()) {
    if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  // The flush must come before the rename, or a power loss could leave the new name on incomplete
  // data.
  bool ok = WriteFull(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0;
  // Reset() stands first so that the descriptor is closed even after a failed write; a failed
  // close also prevents the rename.
  ok = fd.Reset() && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  // Saved because the unlink() below may overwrite errno, which the caller is to find set to the
  // original failure.
  const int failure = errno;
  if (error) *error = "cannot write " + path + ": " + std::strerror(failure);
  ::unlink(temp.c_str());
  errno = failure;
  return false;
}

bool ReplaceWorkFile(const std::string& path, const std::string& temporary, std::string_view data) {
  // With a fixed temporary name, a leftover from an interrupted run is expected; CreateFresh
  // clears it, where an exclusive creation alone would fail with EEXIST.
  UniqueFd fd = CreateFresh(temporary.c_str());
  if (!fd.valid()) return false;
  bool ok = WriteFull(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0;
  ok = fd.Reset() && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

bool SyncFolder(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::int64_t FilePosition(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

bool SetFilePosition(int fd, std::int64_t offset) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  // Comparing with the full 64-bit offset also catches a value that was cut short by the cast
  // where off_t is narrower.
  return at >= 0 && at == offset;
}

std::int64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

}  // namespace vxfer::platform
