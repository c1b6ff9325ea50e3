// The extraction folder on Windows: the folder's path, each name checked before it is used
// (a junction or symbolic link in the way is refused), files created exclusively in binary
// mode, and the system's replacing move for the finished file.
#include <windows.h>
// windows.h first.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "unz_folder.h"

namespace izip {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Open relies on ENOENT to decide whether to create folders, so both "not found" codes map to it:
// Windows reports a missing parent differently from a missing last component. Unlisted codes
// become EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// Makes `path` and its missing parents (like mkdir -p); a drive ("C:") is never made.
int MakeFolders(const std::string& path) {
  // For "C:\out\a" the prefixes are "C:", which is skipped, then "C:\out" and "C:\out\a". Either
  // kind of separator ends a prefix.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string prefix = path.substr(0, i);
    if (prefix.size() == 2 && prefix[1] == ':') continue;
    if (!CreateDirectoryA(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return ErrnoOf(GetLastError());
    }
  }
  return 0;
}

}  // namespace

// Only a path is held here and fd_ stays -1, so there is no handle to release.
Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int Folder::Open(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = ErrnoOf(GetLastError());
    if (error != ENOENT) return error;
    if (const int made = MakeFolders(path); made != 0) return made;
    attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOf(GetLastError());
  }
  // MakeFolders accepts a name that already exists, even a file, so the kind is checked here in
  // both cases.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  // The other methods build full names as path_ + name and need the trailing separator. path is
  // never empty, since "." replaces an empty argument, so back() is valid.
  path_ = IsSeparator(path.back()) ? path : path + "\\";
  return 0;
}

int Folder::OpenChild(const std::string& name, Folder* child) const {
  const std::string path = path_ + name;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return ErrnoOf(GetLastError());
    }
    // Read again even after a successful creation, because the name may have been made by someone
    // else and must pass the same checks below.
    attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOf(GetLastError());
  }
  // Tested before the directory bit because a junction or a link to a folder carries that bit as
  // well.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  *child = Folder();
  child->path_ = path + "\\";
  return 0;
}

Folder::Entry Folder::Look(const std::string& name) const {
  const DWORD attributes = GetFileAttributesA((path_ + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::kNothing;
  // A link to a folder counts as kOther, matching the POSIX version and OpenChild's refusal.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Entry::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::kFolder : Entry::kOther;
}

// The retry scheme is that of the POSIX version: only a name collision leads to another attempt,
// up to 100, and any other error returns at once.
int Folder::CreateTemporary(std::string* name) const {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char text[64];
    std::snprintf(text, sizeof text, ".izt%ld.%u.%ld", static_cast<long>(::_getpid()),
                  counter.fetch_add(1), static_cast<long>(std::time(nullptr)));
    // _O_BINARY keeps the runtime from turning each "\n" written into "\r\n". Without _S_IWRITE
    // the file would become read-only once closed.
    const int fd =
        ::_open((path_ + text).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      *name = text;
      return fd;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

int Folder::Rename(const std::string& from, const std::string& to) const {
  // The runtime opens files without delete sharing, so the descriptor from CreateTemporary must be
  // closed first; otherwise the move fails with a sharing violation, returned as EACCES.
  if (MoveFileExA((path_ + from).c_str(), (path_ + to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return ErrnoOf(GetLastError());
}

void Folder::Remove(const std::string& name) const { DeleteFileA((path_ + name).c_str()); }

void SetModifiedTime(int fd, std::time_t mtime) {
  // FILETIME counts 100-nanosecond steps from 1601.
  constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
  // An mtime of 0 gives 11644473600 * 10000000 = 116444736000000000 steps. The offset is added as
  // a signed value, so times before 1970 work too, back to 1601.
  const unsigned long long steps =
      static_cast<unsigned long long>(static_cast<long long>(mtime) + kSecondsFrom1601To1970) *
      10000000ULL;
  // FILETIME takes the low 32 bits first, then the high 32 bits.
  FILETIME time{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  // The handle still belongs to fd and must not be closed here. The null argument leaves the
  // creation time unchanged.
  if (handle != INVALID_HANDLE_VALUE) SetFileTime(handle, nullptr, &time, &time);
}

}  // namespace izip
