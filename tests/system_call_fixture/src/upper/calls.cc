// Each line either holds a system name (reported) or only looks like one (not reported).
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include "platform/file_io.h"

void Calls(int fd, const char* data, unsigned long n, long at, const char* path) {
  if (::pwrite(fd, data, n, at) < 0) return;
  const int in = ::open(path, O_RDONLY);
  int flags = O_WRONLY | O_TRUNC;
  struct stat st {};
  // Unlike ::unlink(path), this keeps the file.
  const char* text = "::unlink(x) and fsync(fd)";
  reader.read(buffer);
  reader->write(buffer);
  platform::RemoveFile(path);
  std::rename(path, "other");
  stream.close();
  bool unlink_all = true;
  char open = '(';
}
