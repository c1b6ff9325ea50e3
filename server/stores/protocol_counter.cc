// The persistent protocol number counter.
#include "stores/protocol_counter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "stores/state_folder.h"

namespace vxfer::server {
namespace {

constexpr long kLargest = 99999999;

// -1 for a file that is not a counter; 0 for a missing file.
long ParseCounter(const std::optional<std::string>& text) {
  if (!text) return 0;
  long value = 0;
  int digits = 0;
  for (const char c : *text) {
    if (c == '\n' || c == '\r') break;
    if (c < '0' || c > '9' || ++digits > kProtocolDigits) return -1;
    value = value * 10 + (c - '0');
  }
  return digits == 0 ? -1 : value;
}

}  // namespace

long ProtocolCounter::Last(std::string* error) const {
  std::string unreadable;
  const auto text = ReadStateFile(path_, &unreadable);
  if (!unreadable.empty()) {
    if (error) *error = unreadable;
    return -1;
  }
  const long last = ParseCounter(text);
  if (last < 0 && error) *error = "protocol counter " + path_ + " is not an 8-digit number";
  return last;
}

std::string ProtocolCounter::Next(std::string* error) {
  std::lock_guard lock(mutex_);
  const std::string lock_path = path_ + ".lock";
  const platform::UniqueFd lock_file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_file.valid() || ::flock(lock_file.get(), LOCK_EX) != 0) {
    if (error) *error = "cannot lock " + lock_path + ": " + std::strerror(errno);
    return {};
  }
  std::string result;
  // A counter that is there but cannot be read is never taken for a fresh one: the numbers it
  // gave would be given again, over the files stored under them.
  const long last = Last(error);
  if (last >= 0) {
    const long next = last >= kLargest ? 1 : last + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%08ld", next);
    // The number is handed out only once the counter holding it is on the disk, its new name
    // included: after a crash the counter never stands below a number already given.
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    if (!platform::ReplaceFile(path_, std::string(text) + "\n", 0600, error)) {
      if (error) *error = "protocol counter not advanced: " + *error;
    } else if (!platform::SyncFolder(folder)) {
      if (error)
        *error =
            "protocol counter not advanced: cannot flush " + folder + ": " + std::strerror(errno);
    } else {
      result = text;
    }
  }
  ::flock(lock_file.get(), LOCK_UN);
  return result;
}

}  // namespace vxfer::server
