/*
 * Compares the canonical form of the path with the target of each link under /proc/self/fd,
 * stopping at the first match.
 */
#include "support/open_files.h"

#include <filesystem>
#include <system_error>

namespace vxfer::testing {

bool ProcessHoldsOpen(const std::string& path) {
  // The kernel's links hold absolute, resolved paths, so a relative or symlinked path would not
  // match as given.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) return true;
  }
  return false;
}

}  // namespace vxfer::testing
