// State folder layout and atomic file writes.
#include "state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "wire/crypto_interface.h"

namespace vxfer::server {

std::string StateFolder::DefaultKeyFile() const { return root_ + "/" + kServerKeyFileName; }

bool StateFolder::EnsureLayout(std::string* error) const {
  for (const std::string& folder : {root_, ReceivedFolder(), AwaitingFolder(), DownloadsFolder()}) {
    if (!MakeFolders(folder)) {
      if (error) *error = "cannot create folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // An existing empty file gives an empty string, while a file that cannot be opened gives
  // nullopt, so callers can tell the two apart.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t start = 0;
  // Each pass creates one more leading part: "/a/b" gives an empty part (skipped), then "/a", then
  // "/a/b". The <= lets a trailing slash end in a last pass over the full path.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    partial = path.substr(0, end);
    // EEXIST also comes back when a plain file holds the name, so the stat at the end decides
    // whether the full path is a folder.
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vxfer::server
