// The protocol number file: one line that later runs and the operator's scripts read.
#pragma once

#include <string_view>

namespace vxfer {

struct RunContext;

// Replaces the protocol number file with the text and a line end. 0 when it is written;
// otherwise the system's error number, after the file that stood there (an older number) has
// been removed, or emptied where it cannot be removed, so that nobody reads it as the answer of
// this run.
[[nodiscard]] int WriteProtocolFile(const RunContext& ctx, std::string_view text);

// Appends to the result message that the protocol number file could not be written (error: as
// WriteProtocolFile returned it); the message keeps what the server answered.
void NoteProtocolFileError(RunContext& ctx, int error);

}  // namespace vxfer
