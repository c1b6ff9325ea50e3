// The event reports kept per institution.
#include "stores/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/file_io.h"
#include "stores/awaiting_store.h"
#include "stores/state_folder.h"

namespace vxfer::server {

// Appends event lines to one file per institution and reads them back as a list. Record and Lines
// hold the same mutex, so a thread reading through this object never sees another's line half
// written.
bool EventLog::Record(const std::string& institution, const std::string& line, std::string* error) {
  // The institution becomes a file name, and a newline inside the text would read back as two
  // events.
  if (!IsPlainName(institution, 5) || line.find('\n') != std::string::npos) {
    if (error) *error = "not an event line";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!MakeFolders(folder_)) {
    if (error) *error = "cannot make " + folder_;
    return false;
  }
  const std::string path = folder_ + "/" + institution;
  platform::UniqueFd out(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  const std::string text = line + "\n";
  if (!out.valid() || !platform::WriteFull(out.get(), text.data(), text.size())) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> EventLog::Lines(const std::string& institution) const {
  std::vector<std::string> lines;
  if (!IsPlainName(institution, 5)) return lines;
  std::lock_guard<std::mutex> lock(mutex_);
  // When no text comes back, the caller gets the same empty list as for a rejected institution
  // name.
  const auto text = ReadWholeFile(folder_ + "/" + institution);
  if (!text) return lines;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace vxfer::server
