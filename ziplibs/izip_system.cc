// The zip libraries' system services on POSIX systems: fnmatch(3), glob(3), stat(2) and open(2).
#include "izip_system.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace izip {

namespace {

// `text` with every wildcard character escaped, so that glob(3) takes it literally.
std::string EscapeForGlob(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // glob(3) reads a backslash as an escape here, so a folder "a*b" becomes "a\*b" and a
    // backslash in the name has to be doubled.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool MatchesWildcard(const char* pattern, const char* name) {
  // With no flags, '*' crosses '/' and also matches a leading dot. An error from fnmatch counts as
  // no match.
  return ::fnmatch(pattern, name, 0) == 0;
}

std::vector<std::string> ExpandWildcard(const std::string& prefix, const std::string& pattern) {
  std::vector<std::string> found;
  // Only the prefix is escaped; the pattern must keep its wildcards.
  const std::string full_pattern = EscapeForGlob(prefix) + pattern;
  glob_t matches{};
  // Without flags glob sorts its results, and it reports no match as an error, which leaves the
  // list empty.
  if (::glob(full_pattern.c_str(), 0, nullptr, &matches) == 0) {
    for (std::size_t i = 0; i < matches.gl_pathc; ++i) found.emplace_back(matches.gl_pathv[i]);
  }
  ::globfree(&matches);
  return found;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat st {};
  // stat follows symbolic links, so a link has the identity of its target. On failure *identity
  // stays as it was.
  if (::stat(path, &st) != 0) return false;
  // Inode numbers are unique only within one file system, so the device is needed as well.
  identity->device = static_cast<std::uint64_t>(st.st_dev);
  identity->file = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool CanOpenForReading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace izip
