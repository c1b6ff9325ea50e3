// Who else has a file: locks held by other processes and other processes that have it open for
// writing (the port's form of "opened by another process without sharing"), and the file-error
// causes that failed opens are reported with.
#pragma once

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

// The cause of an errno value: ENOENT 2, ENOTDIR/ENAMETOOLONG 3, EMFILE/ENFILE 4, EACCES/EPERM 5,
// EISDIR 6, EIO 10, ENOSPC 13, anything else 1.
int FileErrorCause(int error);

// True when a process other than this one holds a lock on the file open as `fd` (an flock lock,
// or an fcntl record lock over any part of it), or has the same file open for writing (seen
// through /proc/<pid>/fd; processes whose descriptors this one may not inspect are not seen).
// Briefly takes and releases an exclusive flock on fd to find out.
bool HeldByAnotherProcess(int fd);

}  // namespace vxfer::platform
