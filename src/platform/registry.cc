// The file-backed registry.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace vxfer::platform {

namespace {

bool IsBadComponent(std::string_view part) { return part.empty() || part == "." || part == ".."; }

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string LocalMachineRoot(const std::string& exe_directory) {
  return exe_directory + "/" + kRegistryFolderName;
}

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close() {
  if (key_ != kNoKey) {
    ::close(static_cast<int>(key_));
    key_ = kNoKey;
  }
}

int RegistryKey::OpenForSetValue(const std::string& root, std::string_view key_path) {
  Close();
  std::string folder = root;
  std::size_t start = 0;
  while (start <= key_path.size()) {
    std::size_t end = key_path.find('\\', start);
    if (end == std::string_view::npos) end = key_path.size();
    const std::string_view part = key_path.substr(start, end - start);
    if (IsBadComponent(part) || part.find('/') != std::string_view::npos) return EINVAL;
    folder += '/';
    folder += part;
    start = end + 1;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The right to set values: the key's folder must take new files.
  if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  key_ = fd;
  return 0;
}

int RegistryKey::SetStringValue(std::string_view name, std::string_view data) {
  if (key_ == kNoKey) return EBADF;
  const int key_fd = static_cast<int>(key_);
  if (IsBadComponent(name) || name.find_first_of("/\\") != std::string_view::npos) return EINVAL;
  const std::string value_name(name);
  static std::atomic<unsigned> counter{0};
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, ".value.%ld.%u", static_cast<long>(::getpid()),
                counter.fetch_add(1));
  const int fd =
      ::openat(key_fd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  int error = WriteAll(fd, data) ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(key_fd, temporary, key_fd, value_name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(key_fd, temporary, 0);
  return error;
}

}  // namespace vxfer::platform
