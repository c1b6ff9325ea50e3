// The services of the system that the zip libraries use, one implementation per system
// (izip_system.cc for POSIX systems, izip_system_windows.cc for Windows): wildcard matching, the
// expansion of a typed wildcard into paths, and the identity of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace izip {

// Whether `c` separates the components of a path: '/', and on Windows '\\' too.
bool IsPathSeparator(char c);

// Whether `path` names a file without regard to the current folder: a leading separator, and on
// Windows also a drive letter and ':'.
bool IsAbsolutePath(const std::string& path);

// Whether `name` matches the wildcard `pattern` ('*', '?', '[...]'; '*' also crosses '/'), by
// the system's rules: case-sensitive with '\' escaping the next character on POSIX systems;
// case-insensitive, with '\' an ordinary character, on Windows.
bool MatchesWildcard(const char* pattern, const char* name);

// The existing paths that the wildcard `pattern` stands for, sorted. `prefix` (a folder path
// ending in a separator, or empty when the pattern is absolute) is taken literally and begins
// every result.
std::vector<std::string> ExpandWildcard(const std::string& prefix, const std::string& pattern);

// What tells two names of one file apart from two files.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder at `path`. False when it cannot be read.
bool IdentifyFile(const char* path, FileIdentity* identity);

// Whether this process may open the file at `path` for reading now (it is opened and closed).
bool CanOpenForReading(const char* path);

}  // namespace izip
