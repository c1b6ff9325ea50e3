// Preparation of a send (routine E): the input file, resume, send options, layout validation,
// verification-only runs, the transaction number, the exclusive-access probe and the encrypted
// volume files, ready for the transfer.
#pragma once

namespace vxfer {

struct RunContext;

// Prepares the file named by the first positional argument for sending. Expects the control
// records built by routine preparation. Returns the exit code: 0 ready (volumes sealed, or a
// valid resume base restored), 1 verification-only run finished or file held by another
// process, 2 a file cannot be read or written, the file is too large, or a volume could not be
// sealed, 3 invalid input, options, layout or resume base. The result message is set on every
// nonzero code.
[[nodiscard]] int PrepareSendFile(RunContext& ctx);

}  // namespace vxfer
