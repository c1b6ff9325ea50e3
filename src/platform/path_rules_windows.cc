// Path rules of Windows: backslashes, drive letters and network paths.
#include <windows.h>

#include "platform/path_rules.h"

namespace vxfer::platform {

namespace {

constexpr std::string_view kDevelopmentFolder = "\\DESENV\\VXFE";

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A token that begins with '/' is an option here, as in every Windows program; paths that
// begin at the root are written with a backslash.
bool SlashTokenIsPath(std::string_view) { return false; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '\\';
  path += name;
  return path;
}

std::string ResolveTypedPath(std::string_view typed, std::string_view current_folder) {
  // "C:\X" or "C:X" (drive-qualified) and "\\SERVER\SHARE" (network) are used as typed.
  if (typed.size() >= 2 && (typed[1] == ':' || typed[1] == '\\')) return std::string(typed);
  if (!typed.empty() && typed[0] == '\\') {
    std::string path;
    if (!current_folder.empty()) path += current_folder[0];
    path += ':';
    path += typed;
    return path;
  }
  return JoinPath(current_folder, typed);
}

bool FolderProbeOf(std::string_view path, std::string* folder_probe) {
  const auto backslash = path.rfind('\\');
  const std::size_t j = backslash == std::string_view::npos ? 0 : backslash + 1;
  // Below 3: no folder, or the root of a drive ("C:\X").
  if (j < 3) return false;
  *folder_probe = std::string(path.substr(0, j - 1)) + "\\.";
  return true;
}

bool InDevelopmentFolder(std::string_view configuration_path) {
  if (configuration_path.size() < 2 + kDevelopmentFolder.size()) return false;
  for (std::size_t i = 0; i < kDevelopmentFolder.size(); ++i) {
    if (Upper(configuration_path[2 + i]) != kDevelopmentFolder[i]) return false;
  }
  return true;
}

std::string ExecutablePath() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(buffer, n);
}

bool CurrentFolder(std::string* folder) {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return false;
  std::string dir(buffer, n);
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();  // "C:\" becomes "C:"
  *folder = std::move(dir);
  return true;
}

int StatPath(const std::string& path, PathStatus* status, bool* missing) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return static_cast<int>(error);
  }
  *missing = false;
  status->folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->size = status->folder ? 0
                                : (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) |
                                      static_cast<std::int64_t>(data.nFileSizeLow);
  return 0;
}

}  // namespace vxfer::platform
