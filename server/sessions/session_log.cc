// The session log.
#include "sessions/session_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "stores/wire_text.h"

namespace vxfer::server {

void SessionLog::Write(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  // Names, notes and texts in the line came over the wire: one session, one line.
  const std::string line = EscapeControlBytes(text);
  std::lock_guard lock(mutex_);
  if (path_ == "-") {
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
    return;
  }
  // Owner-only: the log names operators and what they sent.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    return;
  }
  std::fprintf(file, "%s %s\n", stamp, line.c_str());
  std::fclose(file);
}

}  // namespace vxfer::server
