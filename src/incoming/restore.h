// Restoring a received volume once it has checked: the zip archive of a network destination
// unpacked into its folder, a downloaded configuration into memory, any other compressed volume
// into the temporary beside the target.
#pragma once

#include <memory>

namespace vxfer {

class RestoredAsReceived;
struct RunContext;

// Restores the received file from the checked volume (ctx.paths.volume_file) into the temporary
// beside the target, which takes the target's name only once the server has answered the last
// volume (PublishReceivedFile); a plain volume waits for the joining. `streamed`: the volume's
// restoring as it arrived, if any: when it completed, the temporary already holds the file and
// the volume file is not read. 0, or the value for code 63 (the unzip's detail or result, the
// restorer's result, an errno value for a file error).
[[nodiscard]] int RestoreReceivedFile(RunContext& ctx,
                                      std::unique_ptr<RestoredAsReceived> streamed = nullptr);

}  // namespace vxfer
