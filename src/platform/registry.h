// The registry of this platform: a folder tree of the program's own. HKEY_LOCAL_MACHINE is the
// folder `registry` beside the executable, a key path is a chain of sub-folders (each '\' of the
// path a '/'), and a value is a file named after the value holding its data (REG_SZ: the text
// without its NUL). Keys are made by the product's install step, never by the program.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace vxfer::platform {

// Name of the folder beside the executable that stands for HKEY_LOCAL_MACHINE.
inline constexpr const char* kRegistryFolderName = "registry";

// The folder standing for HKEY_LOCAL_MACHINE for an executable in `exe_directory`.
std::string LocalMachineRoot(const std::string& exe_directory);

// An open registry key, closed when its owner goes away.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens the existing key `key_path` ("Software\Company\Name") below the folder `root`, for
  // setting values. Returns 0, or the system error number: ENOENT when the key is missing,
  // EACCES when its values cannot be written, EINVAL for an empty path or one with a "." or ".."
  // component. Never creates a key.
  [[nodiscard]] int OpenForSetValue(const std::string& root, std::string_view key_path);

  // Sets the REG_SZ value `name` to `data` (replaced as a whole: a reader sees the old text or
  // the new one). Returns 0, or the system error number (EBADF when no key is open, EINVAL for a
  // name that is empty, "." or "..", or holds '/' or '\').
  [[nodiscard]] int SetStringValue(std::string_view name, std::string_view data);

  void Close();
  bool is_open() const { return folder_.valid(); }

 private:
  UniqueFd folder_;  // the key's folder
};

}  // namespace vxfer::platform
