// Helpers shared by the zip and unzip libraries.
#include "izip_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "izip_system.h"

namespace izip {

void Say(IzPrintFn print, const char* format, ...) {
  if (print == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Negative means a formatting error and zero an empty text; the callback is called for neither.
  if (n <= 0) return;
  // vsnprintf returns the length the whole text would have had. A text of 1500 bytes is cut to the
  // 1023 that fit before the terminator, and that is the size passed on.
  const auto length = static_cast<std::uint32_t>(
      static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
  print(text, length);
}

bool MatchesEverything(const char* pattern) {
  return pattern == nullptr || std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0;
}

bool MatchesPattern(const char* pattern, const char* name) {
  // Asked first because the wildcard rules would demand a dot for "*.*" and so miss "README", and
  // because the pattern may be null.
  if (MatchesEverything(pattern)) return true;
  return MatchesWildcard(pattern, name);
}

namespace {
// Both characters separate on every system, unlike in IsPathSeparator.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

bool IsUnsafeEntryName(std::string_view name) {
  if (name.empty() || IsSeparator(name[0])) return true;
  if (name.size() >= 2 && name[1] == ':') return true;  // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    // Whole components are compared, so "a/.." is refused while "a..b" is not.
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// "a//./b/" gives {"a", "b"} and a true *is_folder. A ".." is kept as a part, so it is for
// IsUnsafeEntryName to refuse it.
std::vector<std::string> SplitEntryName(std::string_view name, bool* is_folder) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (is_folder != nullptr) *is_folder = !name.empty() && IsSeparator(name.back());
  return parts;
}

bool HasWildcard(std::string_view path) {
  return path.find_first_of("*?[") != std::string_view::npos;
}

}  // namespace izip
