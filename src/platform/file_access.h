// Who else has a file, and the file-error causes that failed opens are reported with. On Windows a
// file held by another process is one that cannot be opened without sharing. Elsewhere there are
// no share modes: it is one that another process has locked or has open for writing.
#pragma once

#include <string>

namespace vxfer::platform {

// File-error causes (the numbers a failed exclusive open is reported with).
inline constexpr int kCauseOther = 1;
inline constexpr int kCauseNotFound = 2;
inline constexpr int kCauseBadPath = 3;
inline constexpr int kCauseTooManyOpen = 4;
inline constexpr int kCauseAccessDenied = 5;
inline constexpr int kCauseInvalidFile = 6;
inline constexpr int kCauseRemoveCurrentDir = 7;
inline constexpr int kCauseDirectoryFull = 8;
inline constexpr int kCauseBadSeek = 9;
inline constexpr int kCauseHardwareIo = 10;
inline constexpr int kCauseSharingViolation = 11;
inline constexpr int kCauseLockViolation = 12;
inline constexpr int kCauseDiskFull = 13;
inline constexpr int kCauseEndOfFile = 14;

// Opens `path` for reading while allowing no other opener to read or write it, and closes it again
// at once. Returns 0 when that succeeded, otherwise the file-error cause of the failure:
// kCauseSharingViolation when another process holds the file, kCauseNotFound, kCauseAccessDenied
// (also for a folder), and so on.
int ExclusiveOpenCause(const std::string& path);

// The cause of a system error number (on Windows its error codes, ERROR_SHARING_VIOLATION 11,
// ERROR_FILE_NOT_FOUND 2, ERROR_ACCESS_DENIED 5, ...; elsewhere errno values): ENOENT 2,
// ENOTDIR/ENAMETOOLONG 3, EMFILE/ENFILE 4, EACCES/EPERM 5, EISDIR 6, EIO 10, ENOSPC 13, anything
// else 1.
int FileErrorCause(int error);

// True when a process other than this one holds a lock on the file open as `fd` (an flock lock,
// or an fcntl record lock over any part of it), or has the same file open for writing (seen
// through /proc/<pid>/fd; processes whose descriptors this one may not inspect are not seen).
// Briefly takes and releases an exclusive flock on fd to find out.
bool HeldByAnotherProcess(int fd);

}  // namespace vxfer::platform
