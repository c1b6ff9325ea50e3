// Path rules of POSIX systems.
#include "platform/path_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace vxfer::platform {

namespace {

// Text rules for paths that begin with '/', followed by three functions that ask the system. A
// relative path is made full by joining it to the folder CurrentFolder gives, and a path that
// StatPath finds missing can go to FolderProbeOf for the folder to look at next.
constexpr std::string_view kDevelopmentFolder = "/DESENV/VXFE";

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool SlashTokenIsPath(std::string_view token) {
  return !token.empty() && token[0] == '/' && token.find('/', 1) != std::string_view::npos;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

std::string ResolveTypedPath(std::string_view typed, std::string_view current_folder) {
  if (!typed.empty() && typed[0] == '/') return std::string(typed);
  return JoinPath(current_folder, typed);
}

bool FolderProbeOf(std::string_view path, std::string* folder_probe) {
  const auto slash = path.rfind('/');
  const std::size_t j = slash == std::string_view::npos ? 0 : slash + 1;
  // For "/data/x" j is 6 and the probe is "/data/."; "/x" gives 1 and "x" gives 0, so neither has
  // a folder to probe.
  if (j < 2) return false;
  *folder_probe = std::string(path.substr(0, j - 1)) + "/.";
  return true;
}

bool InDevelopmentFolder(std::string_view configuration_path) {
  if (configuration_path.size() < kDevelopmentFolder.size()) return false;
  for (std::size_t i = 0; i < kDevelopmentFolder.size(); ++i) {
    if (Upper(configuration_path[i]) != kDevelopmentFolder[i]) return false;
  }
  return true;
}

std::string ExecutablePath() {
  std::array<char, PATH_MAX + 1> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  // readlink writes no terminator, so the length comes from n; a failure gives -1 and an empty
  // path.
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

bool CurrentFolder(std::string* folder) {
  std::array<char, PATH_MAX + 1> buffer{};
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return false;
  // With the root as "", JoinPath makes "/x" of it rather than "//x".
  std::string dir(buffer.data());
  while (!dir.empty() && dir.back() == '/') dir.pop_back();  // "/" becomes ""
  *folder = std::move(dir);
  return true;
}

int StatPath(const std::string& path, PathStatus* status, bool* missing) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR counts as missing too: a file stands where the path needs a folder, as in
    // "/f.txt/x".
    const int error = errno;
    *missing = error == ENOENT || error == ENOTDIR;
    return error;
  }
  *missing = false;
  status->folder = S_ISDIR(st.st_mode);
  status->size = status->folder ? 0 : static_cast<std::int64_t>(st.st_size);
  return 0;
}

}  // namespace vxfer::platform
