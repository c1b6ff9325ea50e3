// The file-backed registry.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace vxfer::platform {

namespace {

// An empty part comes from a leading, trailing or doubled separator. "." and ".." would name the
// same folder or its parent, so a path built from them could leave the tree.
bool IsBadComponent(std::string_view part) { return part.empty() || part == "." || part == ".."; }

}  // namespace

std::string LocalMachineRoot(const std::string& exe_directory) {
  return exe_directory + "/" + kRegistryFolderName;
}

void RegistryKey::Close() { folder_.Reset(); }

// Turns each '\'-separated part into one folder level below root, so "Software\Company" under
// "/opt/registry" gives "/opt/registry/Software/Company". Any earlier key is closed first, so
// after a failure no key is open.
int RegistryKey::OpenForSetValue(const std::string& root, std::string_view key_path) {
  Close();
  std::string folder = root;
  std::size_t start = 0;
  // The test is <= so that a trailing '\' yields one more, empty part: for "A\" start reaches 2,
  // equal to the size, and the result is EINVAL. For "A" start becomes 2, past the size of 1, and
  // the loop ends. An empty path is refused the same way.
  while (start <= key_path.size()) {
    std::size_t end = key_path.find('\\', start);
    if (end == std::string_view::npos) end = key_path.size();
    const std::string_view part = key_path.substr(start, end - start);
    if (IsBadComponent(part) || part.find('/') != std::string_view::npos) return EINVAL;
    folder += '/';
    folder += part;
    start = end + 1;
  }
  UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) return errno;
  // The right to set values: the key's folder must take new files.
  if (::faccessat(opened.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  folder_ = std::move(opened);
  return 0;
}

int RegistryKey::SetStringValue(std::string_view name, std::string_view data) {
  if (!folder_.valid()) return EBADF;
  if (IsBadComponent(name) || name.find_first_of("/\\") != std::string_view::npos) return EINVAL;
  const std::string value_name(name);
  // Shared by all keys of the process. Together with the process number it gives concurrent
  // writers different temporary names, and O_EXCL makes a clash an error instead of an overwrite.
  static std::atomic<unsigned> counter{0};
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, ".value.%ld.%u", static_cast<long>(::getpid()),
                counter.fetch_add(1));
  const int key = folder_.get();
  UniqueFd value(
      ::openat(key, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!value.valid()) return errno;
  int error = WriteFull(value.get(), data.data(), data.size()) ? 0 : errno;
  // Closing can also report a failed write, so it must succeed before the rename. An earlier write
  // error is kept as the result.
  if (!value.Reset() && error == 0) error = errno;
  // Both names are relative to the same open folder, so the rename replaces the old value in one
  // step.
  if (error == 0 && ::renameat(key, temporary, key, value_name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(key, temporary, 0);
  return error;
}

}  // namespace vxfer::platform
