// Putting a whole file in the place of another so that a failure at any point (a full disk, a
// power loss, a run ended half-way) leaves the previous file as it was: the new bytes go to a
// temporary beside it, are flushed to the disk, and take the name in one rename; the folder is
// flushed after it.
#pragma once

#include <string>
#include <string_view>

namespace vxfer::platform {

// The file a write to `path` must replace: where a symbolic link standing at path points (a
// relative target taken from the link's folder), or path itself. One link is followed, the one
// that puts a file of the program's folder where it belongs; the link stays a link, and what
// stands where it points (a file, or another link) is replaced.
std::string ReplacementTarget(const std::string& path);

// The temporary beside `target` through which ReplaceDurably writes.
std::string DurableTemporary(const std::string& target);

// Replaces the file at ReplacementTarget(path) with `data`: written to a fresh owner-only
// temporary in the same folder (whatever stood under its name removed first, never written
// through a link), flushed, given the permission bits (and, where allowed, the group) of the file
// it replaces, or `mode` less the umask when there was none, renamed over it, then the folder
// flushed. False with errno set: the previous file is then untouched and the temporary removed.
[[nodiscard]] bool ReplaceDurably(const std::string& path, std::string_view data, int mode);

}  // namespace vxfer::platform
