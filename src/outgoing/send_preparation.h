// The preparation of a send: input file, options, layout validation, transaction number,
// exclusive access and the encrypted volume files.
#pragma once

namespace vxfer {

struct RunContext;

// 0 when the volumes are ready; otherwise the exit code with the result message set.
int PrepareSendFile(RunContext& ctx);

}  // namespace vxfer
