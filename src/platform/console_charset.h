// The console's character set: Windows-1252 texts are converted to the locale's set (UTF-8 when
// the locale is UTF-8, plain ASCII or unknown to iconv).
#pragma once

#include <string>
#include <string_view>

namespace vxfer::platform {

// Converts a Windows-1252 text to the console's character set. The locale is read once, on the
// first call (setlocale(LC_CTYPE, "") and nl_langinfo(CODESET)).
std::string ConvertForConsole(std::string_view cp1252);

}  // namespace vxfer::platform
