// Owning file descriptors and whole-count reads and writes over the C runtime's files. Every
// file is opened in binary mode (the runtime's text mode would turn line ends around) and is not
// inherited by child processes.
#include <windows.h>
// The system's ReplaceFile macro would rename this layer's function.
#undef ReplaceFile
// windows.h first.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace vxfer::platform {

namespace {

// The largest count one runtime call takes.
constexpr std::size_t kLargestCall = 1u << 30;

// The runtime's permission bits: only "read-only" exists, so any owner-write bit makes the file
// writable.
int RuntimePermissions(int permissions) {
  return (permissions & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
}

}  // namespace

bool UniqueFd::Reset(int fd) {
  bool ok = true;
  if (fd_ >= 0) ok = ::_close(fd_) == 0;
  fd_ = fd;
  return ok;
}

UniqueFd OpenForReading(const char* path) {
  return UniqueFd(::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT));
}

// Binary like every file here; the work folders hold no links that an open could follow.
UniqueFd OpenWorkFileForReading(const char* path) { return OpenForReading(path); }

UniqueFd CreateForWriting(const char* path, int permissions) {
  return UniqueFd(::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          RuntimePermissions(permissions)));
}

// A work file made anew: whatever stands under the name goes first (a file another process
// holds open cannot go, and then neither is it reused), then the system creates the file only
// when the name is free (CREATE_NEW: a file or link that reappeared in between is never
// opened). Others may read it while it is written, never write to it. Its access is the folder's
// access list: Windows has no owner-only mode bits to set.
UniqueFd CreateFresh(const char* path) {
  if (::_unlink(path) != 0 && errno != ENOENT) return UniqueFd();
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
            : error == ERROR_PATH_NOT_FOUND                             ? ENOENT
            : error == ERROR_DISK_FULL                                  ? ENOSPC
                                                                        : EACCES;
    return UniqueFd();
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return UniqueFd(fd);
}

bool IsSymbolicLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string LinkTarget(const std::string& path) { return path; }

ssize_t ReadFull(int fd, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t ask = count - done < kLargestCall ? count - done : kLargestCall;
    const int n = ::_read(fd, out + done, static_cast<unsigned>(ask));
    if (n < 0) {
      if (done > 0) break;  // report what arrived; the next call meets the error again
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

UniqueFd CreateUnnamedFile(const std::string&) {
  errno = ENOSYS;
  return UniqueFd();
}

bool WriteAt(int fd, const void* data, std::size_t count, std::int64_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) != offset) return false;
  return WriteFull(fd, data, count);
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) != offset) return -1;
  return ReadFull(fd, buffer, count);
}

bool WriteFull(int fd, const void* data, std::size_t count) {
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t ask = count - done < kLargestCall ? count - done : kLargestCall;
    const int n = ::_write(fd, in + done, static_cast<unsigned>(ask));
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string_view TextLineEnd() { return "\r\n"; }

bool ReplaceFile(const std::string& path, std::string_view data, int mode, std::string* error) {
  static std::atomic<unsigned> sequence{0};
  const std::string temp =
      path + ".tmp." + std::to_string(::_getpid()) + "." + std::to_string(sequence++);
  UniqueFd fd(::_open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      RuntimePermissions(mode)));
  if (!fd.valid()) {
    if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WriteFull(fd.get(), data.data(), data.size()) && ::_commit(fd.get()) == 0;
  ok = fd.Reset() && ok;
  // Replacing a file whole: the new one takes the name, or the old one keeps it.
  if (ok &&
      MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (error) {
    *error = "cannot write " + path + ": error " + std::to_string(ok ? GetLastError() : errno);
  }
  ::_unlink(temp.c_str());
  return false;
}

bool ReplaceWorkFile(const std::string& path, const std::string& temporary, std::string_view data) {
  UniqueFd fd = CreateFresh(temporary.c_str());
  if (!fd.valid()) return false;
  bool ok = WriteFull(fd.get(), data.data(), data.size()) && ::_commit(fd.get()) == 0;
  ok = fd.Reset() && ok;
  if (ok && MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const int error = ok ? EACCES : errno;
  ::_unlink(temporary.c_str());
  errno = error;
  return false;
}

bool RemoveFile(const std::string& path) {
  return ::_unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::int64_t FilePosition(int fd) { return ::_lseeki64(fd, 0, SEEK_CUR); }

}  // namespace vxfer::platform
