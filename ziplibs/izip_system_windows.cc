// The zip libraries' system services on Windows: file names compared without regard to case,
// wildcards expanded by the system's own search (in the last component of a path, as the
// system's commands do), and a file's identity from its volume and file index.
#include <windows.h>
// windows.h first.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>

#include "izip_system.h"

namespace izip {

namespace {

unsigned char Folded(char c) {
  return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether `c` is in the set of a bracket expression that starts after its '['; *end receives
// the position after its ']'. An unclosed '[' is matched as itself (*end stays null).
bool InBracket(const char* set, char c, const char** end) {
  *end = nullptr;
  const bool negated = *set == '!' || *set == '^';
  if (negated) ++set;
  bool found = false;
  const char* p = set;
  do {  // a ']' right after the '[' (and its negation) belongs to the set
    if (*p == '\0') return false;
    if (p[1] == '-' && p[2] != ']' && p[2] != '\0') {
      if (Folded(p[0]) <= Folded(c) && Folded(c) <= Folded(p[2])) found = true;
      p += 3;
    } else {
      if (Folded(*p) == Folded(c)) found = true;
      ++p;
    }
  } while (*p != ']');
  *end = p + 1;
  return found != negated;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolutePath(const std::string& path) {
  return (!path.empty() && IsPathSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

bool MatchesWildcard(const char* pattern, const char* name) {
  // Backtracking over the last '*' only: enough, since a later '*' can always take over what an
  // earlier one would have matched.
  const char* star = nullptr;
  const char* star_name = nullptr;
  while (*name != '\0') {
    const char* bracket_end = nullptr;
    if (*pattern == '*') {
      star = pattern++;
      star_name = name;
      continue;
    }
    if (*pattern == '?') {
      ++pattern;
      ++name;
      continue;
    }
    if (*pattern == '[') {
      const bool in = InBracket(pattern + 1, *name, &bracket_end);
      if (bracket_end != nullptr) {
        if (in) {
          pattern = bracket_end;
          ++name;
          continue;
        }
      } else if (*name == '[') {
        ++pattern;
        ++name;
        continue;
      }
    } else if (*pattern != '\0' && Folded(*pattern) == Folded(*name)) {
      ++pattern;
      ++name;
      continue;
    }
    if (star == nullptr) return false;
    pattern = star + 1;
    name = ++star_name;
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::vector<std::string> ExpandWildcard(const std::string& prefix, const std::string& pattern) {
  std::vector<std::string> found;
  const std::string full_pattern = prefix + pattern;
  const std::size_t separator = full_pattern.find_last_of("\\/:");
  const std::string folder =
      separator == std::string::npos ? std::string() : full_pattern.substr(0, separator + 1);
  WIN32_FIND_DATAA entry{};
  const HANDLE search = FindFirstFileA(full_pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") found.push_back(folder + name);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  // Backup semantics open folders too; asking for no access opens what others hold.
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!ok) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Through the C runtime, whose opens share the file with readers and writers alike.
bool CanOpenForReading(const char* path) {
  const int fd = ::_open(path, _O_RDONLY | _O_NOINHERIT);
  if (fd < 0) return false;
  ::_close(fd);
  return true;
}

}  // namespace izip
