// The document check of -D against table TabArq and the operator's rights.
#pragma once

namespace vxfer {

struct RunContext;

// 1 when the -D value names a document the operator may use (volume header offsets 1 and 18
// written, the document transaction set), 0 otherwise.
int CheckDocument(RunContext& ctx);

}  // namespace vxfer
