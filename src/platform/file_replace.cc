// Replacing a file whole, with nothing stale left under its name when that fails: the same on
// every system, over ReplaceFile.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"

namespace vxfer::platform {

int ReplaceOrClearFile(const std::string& path, std::string_view data, int mode) {
  errno = 0;
  if (ReplaceFile(path, data, mode, nullptr)) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return error;
  // Removed where the folder allows it; otherwise emptied where the file itself allows it.
  if (std::remove(path.c_str()) != 0) {
    if (std::FILE* stale = std::fopen(path.c_str(), "wb")) std::fclose(stale);
  }
  return error;
}

}  // namespace vxfer::platform
