// Files a reception writes: work files created fresh (whatever stands under the name is removed
// first, then the file is created exclusively, without following a symbolic link, owner-only),
// and the publication of a finished file under its final name.
#pragma once

#include <string>

#include "platform/file_io.h"

namespace vxfer::platform {

// Removes whatever file stands at path and creates it anew for writing (O_EXCL | O_NOFOLLOW,
// 0600). Invalid on failure, errno set.
UniqueFd CreateFreshFile(const char* path);

// Gives the finished temporary file the permissions an ordinary new file would have (0666 less
// the umask) and renames it to target, replacing a file of that name in one step. False with
// errno set; the temporary is then removed.
bool PublishFile(const std::string& temporary, const std::string& target);

}  // namespace vxfer::platform
