// The session log.
#include "session_log.h"

#include <ctime>

namespace vxfer::server {

// Stamps the text with local time, then, under mutex_, writes it to stderr for "-" or appends it
// to path_, opened anew for each entry; if that fails, the entry is dropped.
void SessionLog::Write(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard lock(mutex_);
  if (path_ == "-") {
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    return;
  }
  std::FILE* file = std::fopen(path_.c_str(), "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s %s\n", stamp, text.c_str());
  std::fclose(file);
}

}  // namespace vxfer::server
