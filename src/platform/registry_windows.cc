// The system registry: values set under HKEY_LOCAL_MACHINE.
#include <windows.h>

#include "platform/registry.h"

namespace vxfer::platform {

namespace {

HKEY AsKey(std::intptr_t key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

// The system registry has no folder of its own: the root is not used.
std::string LocalMachineRoot(const std::string&) { return {}; }

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close() {
  if (key_ != kNoKey) {
    RegCloseKey(AsKey(key_));
    key_ = kNoKey;
  }
}

int RegistryKey::OpenForSetValue(const std::string&, std::string_view key_path) {
  Close();
  if (key_path.empty()) return ERROR_INVALID_PARAMETER;
  const std::string path(key_path);
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) return static_cast<int>(status);
  key_ = reinterpret_cast<std::intptr_t>(key);
  return 0;
}

int RegistryKey::SetStringValue(std::string_view name, std::string_view data) {
  if (key_ == kNoKey) return ERROR_INVALID_HANDLE;
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  const std::string value_name(name);
  const std::string text(data);  // REG_SZ: the text with its NUL
  const LSTATUS status = RegSetValueExA(AsKey(key_), value_name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>(text.size() + 1));
  return static_cast<int>(status);
}

}  // namespace vxfer::platform
