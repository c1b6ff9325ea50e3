// The compressor of a volume sent to a network destination: a zip archive that holds the volume
// under its own file name.
#pragma once

#include <string>

namespace vxfer {

// Zips `source` into `archive` (created or replaced) as its only entry, named by the source's file
// name without its folder. Returns 0, or a nonzero error number (the zip library's error code).
//
// STAND-IN: this calls libzip directly until the zip bridge (`ZipOrUnzip` of src/local) is part of
// the build; it is then to call `ZipOrUnzip` with zip selected, the archive, no folder, the source
// as the only file and no flags, and the libzip link of vxfer_core goes away.
[[nodiscard]] int CompressForNetworkDestination(const std::string& source,
                                                const std::string& archive);

}  // namespace vxfer
