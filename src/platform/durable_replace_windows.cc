// Durable replacement of a whole file (Windows): the work file's replacement, written through to
// the disk; there are no symbolic links to follow here.
#include "platform/durable_replace.h"

#include "platform/file_io.h"

namespace vxfer::platform {

std::string ReplacementTarget(const std::string& path) { return path; }

std::string DurableTemporary(const std::string& target) { return target + ".new"; }

bool ReplaceDurably(const std::string& path, std::string_view data, int) {
  return ReplaceWorkFile(path, DurableTemporary(path), data);
}

}  // namespace vxfer::platform
