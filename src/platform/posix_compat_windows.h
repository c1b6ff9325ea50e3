// The few POSIX names the program's files use, given their meaning on Windows, so that the same
// files build for both systems. The Windows build includes this header in every file it compiles.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Handles are not inherited by child processes.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
// The program's work folders hold no symbolic links that an open could follow.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

#ifdef __cplusplus
// Owner-only permission bits have no meaning for the C runtime's files: a file's access is the
// folder's access list.
inline int fchmod(int, mode_t) { return 0; }

// Writes at an offset and puts the file position back, as pwrite leaves it untouched.
inline ssize_t pwrite(int fd, const void* data, size_t count, off64_t offset) {
  const long long saved = _lseeki64(fd, 0, SEEK_CUR);
  if (saved < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const int n = _write(fd, data, static_cast<unsigned>(count));
  _lseeki64(fd, saved, SEEK_SET);
  return n;
}
#endif
