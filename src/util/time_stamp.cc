// Time stamps in local time.
#include "util/time_stamp.h"

#include <cstdio>

#include "util/text_field.h"

namespace vxfer {

// Formats the whole stamp into a local buffer and lets CopyField cut or blank-fill it to width, so
// 20240305143059 at width 12 becomes 202403051430, without its seconds.
void FormatTime(std::span<char> out, const std::tm& tm, int flags, int width) {
  char text[64];
  if (flags & kTimeDisplay) {
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  CopyField(out, text, width, kFieldPad | (flags & kTimeTerminate ? kFieldTerminate : 0));
}

}  // namespace vxfer
