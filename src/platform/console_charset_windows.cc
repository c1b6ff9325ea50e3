// Conversion of Windows-1252 texts to the OEM code page, as the console shows them.
#include <windows.h>

#include <string>

#include "platform/console_charset.h"

namespace vxfer::platform {

// Through UTF-16, with the system's best-fit mapping for characters the OEM page lacks, as the
// system's own ANSI-to-OEM conversion does.
std::string ConvertForConsole(std::string_view cp1252) {
  if (cp1252.empty()) return {};
  const int length = static_cast<int>(cp1252.size());
  std::wstring wide(cp1252.size(), L'\0');
  const int wide_length = MultiByteToWideChar(1252, 0, cp1252.data(), length, wide.data(), length);
  if (wide_length <= 0) return std::string(cp1252);
  std::string oem(static_cast<std::size_t>(wide_length) * 2, '\0');
  const int oem_length = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), wide_length, oem.data(),
                                             static_cast<int>(oem.size()), nullptr, nullptr);
  if (oem_length <= 0) return std::string(cp1252);
  oem.resize(static_cast<std::size_t>(oem_length));
  return oem;
}

}  // namespace vxfer::platform
