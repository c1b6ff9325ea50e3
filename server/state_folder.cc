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

#include "net/crypto_interface.h"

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
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileAtomically(const std::string& path, const std::string& data, int mode,
                         std::string* error) {
  static std::atomic<unsigned> sequence{0};
  const std::string temp =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
  ::unlink(temp.c_str());
  return false;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    partial = path.substr(0, end);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vxfer::server
