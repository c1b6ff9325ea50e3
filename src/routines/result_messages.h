// The result message of a server routine, composed from the session's code and code2 and the
// transaction number through the message table TabMen of the configuration.
#pragma once

#include "wire/record_format.h"

namespace vxfer {

struct RunContext;

// The text used when no row of the table matches.
inline constexpr const char* kDefaultResultText = "Erro %12/%13 na rotina %11 não previsto.";

// Composes the text for (code, code2, transaction) from the first matching TabMen row (fields 1
// to 3; a field beginning with "-1" matches anything), expands its placeholders with the control
// records and the run's paths, and stores it in ctx.result (cut at 255 characters). Returns the
// matched row's severity mark (0..3; 0 when none or no row matched).
int ComposeResultMessage(RunContext& ctx, int transaction, const fmt::Record& header,
                         const fmt::Record& request, int code, int code2);

}  // namespace vxfer
