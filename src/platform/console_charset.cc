// Conversion of Windows-1252 texts to the console's character set.
#include "platform/console_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <mutex>

#include "util/cp1252.h"

namespace vxfer::platform {
namespace {

// The iconv target when the console is neither UTF-8 nor ASCII; empty means UTF-8.
const std::string& ConsoleCodeset() {
  static std::string codeset;
  static std::once_flag once;
  std::call_once(once, [] {
    // Without this call the process stays in the "C" locale, and nl_langinfo would name that
    // locale's set instead of the user's.
    std::setlocale(LC_CTYPE, "");
    const char* name = nl_langinfo(CODESET);
    const std::string set = name != nullptr ? name : "";
    if (set.empty() || set == "UTF-8" || set == "utf8" || set == "ANSI_X3.4-1968" ||
        set == "ASCII" || set == "US-ASCII") {
      return;
    }
    // Only tests that iconv knows the set. A refusal leaves codeset empty, which makes the caller
    // fall back to UTF-8.
    iconv_t probe = iconv_open(set.c_str(), "WINDOWS-1252");
    if (probe == reinterpret_cast<iconv_t>(-1)) return;
    iconv_close(probe);
    codeset = set;
  });
  return codeset;
}

}  // namespace

std::string ConvertForConsole(std::string_view cp1252) {
  const std::string& codeset = ConsoleCodeset();
  if (codeset.empty()) return Cp1252ToUtf8(cp1252);
  iconv_t cd = iconv_open((codeset + "//TRANSLIT").c_str(), "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) return Cp1252ToUtf8(cp1252);
  std::string in(cp1252);
  // Four output bytes per input byte plus 16, so 10 bytes of text get 56. If the room still runs
  // out, the loop stops and the part converted so far is returned.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  // iconv moves both pointers and lowers both counts even when it fails, so after a replaced byte
  // the next round resumes right behind it.
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
      if (errno == EILSEQ || errno == EINVAL) {  // a byte the target lacks: show '?'
        ++src;
        --src_left;
        if (dst_left > 0) {
          *dst++ = '?';
          --dst_left;
        }
        continue;
      }
      break;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace vxfer::platform
