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

// The errno value of a failed creation, as the callers report it.
int CreationErrno(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
         : error == ERROR_PATH_NOT_FOUND                             ? ENOENT
         : error == ERROR_DISK_FULL                                  ? ENOSPC
                                                                     : EACCES;
}

// The errno value of a failed read or write, as the C runtime's own calls give it.
int TransferErrno(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    default:
      // Write protection, device faults, sharing and lock violations.
      return error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED ? EACCES
                                                                                    : EINVAL;
  }
}

// The system's handle under a runtime descriptor, or INVALID_HANDLE_VALUE with errno EBADF.
HANDLE HandleOf(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  if (handle == -1) errno = EBADF;
  return reinterpret_cast<HANDLE>(handle);
}

// An OVERLAPPED that carries only the offset of one positioned call.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED where{};
  const auto bits = static_cast<std::uint64_t>(offset);
  where.Offset = static_cast<DWORD>(bits & 0xffffffffu);
  where.OffsetHigh = static_cast<DWORD>(bits >> 32);
  return where;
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

UniqueFd CreateOwnerOnly(const char* path) { return CreateForWriting(path, 0600); }

bool EmptyFile(const char* path) {
  return UniqueFd(::_open(path, _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT)).valid();
}

// The system creates the file only when the name is free (CREATE_NEW), and opens a reparse point
// itself rather than what it points to (FILE_FLAG_OPEN_REPARSE_POINT): a file, a symbolic link
// or a junction under the name, even one pointing nowhere, makes the creation fail, as O_EXCL
// with O_NOFOLLOW does elsewhere. What was opened is checked once more for the reparse
// attribute, which a plain new file never has. Others may read the file while it is written,
// never write to it. Its access is the folder's access list: Windows has no owner-only mode bits
// to set.
UniqueFd CreateNew(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = CreationErrno(GetLastError());
    return UniqueFd();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    errno = EEXIST;
    return UniqueFd();
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return UniqueFd(fd);
}

// Whatever stands under the name goes first: removing a link removes the link, not its target,
// and a file another process holds open cannot go (then neither is it reused).
UniqueFd CreateFresh(const char* path) {
  if (::_unlink(path) != 0 && errno != ENOENT) return UniqueFd();
  return CreateNew(path);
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

// Each call hands the system its own offset (an OVERLAPPED on the descriptor's handle), so two
// threads writing or reading one descriptor at different offsets never meet on the shared file
// position, as a seek followed by a write would. Unlike pwrite and pread, the system leaves the
// position of a handle opened for plain (not overlapped) use after the bytes transferred.
bool WriteAt(int fd, const void* data, std::size_t count, std::int64_t offset) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return false;
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t ask = count - done < kLargestCall ? count - done : kLargestCall;
    OVERLAPPED where = At(offset + static_cast<std::int64_t>(done));
    DWORD written = 0;
    if (!WriteFile(file, in + done, static_cast<DWORD>(ask), &written, &where)) {
      errno = TransferErrno(GetLastError());
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    done += written;
  }
  return true;
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return -1;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t ask = count - done < kLargestCall ? count - done : kLargestCall;
    OVERLAPPED where = At(offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    if (!ReadFile(file, out + done, static_cast<DWORD>(ask), &got, &where)) {
      // A read from the end of the file on: the system says so with an error.
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      if (done > 0) break;  // report what arrived; the next call meets the error again
      errno = TransferErrno(error);
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<ssize_t>(done);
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

bool SetFilePosition(int fd, std::int64_t offset) {
  const std::int64_t at = ::_lseeki64(fd, offset, SEEK_SET);
  return at >= 0 && at == offset;
}

std::int64_t FileSize(int fd) { return ::_filelengthi64(fd); }

}  // namespace vxfer::platform
