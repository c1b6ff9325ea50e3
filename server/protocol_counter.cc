// The persistent protocol number counter.
#include "protocol_counter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "state_folder.h"

namespace vxfer::server {
namespace {

// Hands out numbers from 1 to 99999999 that outlast a restart, kept as text in the file path_.
// Next reads the last number, adds one, stores it and only then returns it, holding a mutex and a
// file lock throughout; Last just reads and takes neither.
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
  // An empty file is refused, unlike a missing one, so numbering does not silently restart.
  return digits == 0 ? -1 : value;
}

}  // namespace

long ProtocolCounter::Last() const { return ParseCounter(ReadWholeFile(path_)); }

std::string ProtocolCounter::Next(std::string* error) {
  std::lock_guard lock(mutex_);
  const std::string lock_path = path_ + ".lock";
  // The lock is on a file beside the counter, so replacing the counter leaves the lock in place.
  const platform::UniqueFd lock_file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_file.valid() || ::flock(lock_file.get(), LOCK_EX) != 0) {
    if (error) *error = "cannot lock " + lock_path + ": " + std::strerror(errno);
    return {};
  }
  std::string result;
  const long last = ParseCounter(ReadWholeFile(path_));
  if (last < 0) {
    if (error) *error = "protocol counter " + path_ + " is not an 8-digit number";
  } else {
    // A stored 41 gives "00000042", a missing file "00000001", and 99999999 starts again at 1.
    const long next = last >= kLargest ? 1 : last + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%08ld", next);
    if (platform::ReplaceFile(path_, std::string(text) + "\n", 0644, error)) result = text;
  }
  ::flock(lock_file.get(), LOCK_UN);
  return result;
}

}  // namespace vxfer::server
