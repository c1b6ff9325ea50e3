// The document check: whether the -D document code names a row of table TabArq that the
// operator may use, and what that row puts into the volume header record.
#pragma once

namespace vxfer {

struct RunContext;

// Document rights bits of field 2 of a TabArq row.
inline constexpr int kDocumentOpen = 1;             // exactly 1: any operator
inline constexpr int kDocumentByInstitution = 128;  // granted by the institution document list
inline constexpr int kDocumentRightsMask = 4 | 16 | 32 | kDocumentByInstitution;
inline constexpr int kDocumentFieldCount = 4;
// The document transaction keeps at most this many characters (its text holds 12 bytes).
inline constexpr int kDocumentTransactionSize = 11;

// Looks up the row of the -D value and decides whether the operator may use it. Returns 1 on
// success: volume header offsets 1 (field 1, 5 characters) and 18 (field 3, 8 characters) are
// written upper-cased and blank-filled, the document transaction becomes the third '/' part of
// field 2 (or "*"), the criterion name becomes field 4, and a document found in the institution
// document list adds right 128 to the operator for the rest of the run. Returns 0 when -A set a
// destination, the row is missing or has fewer than 4 fields, the value is not 4 or 5 characters
// long, or the rights do not allow it.
[[nodiscard]] int CheckDocument(RunContext& ctx);

}  // namespace vxfer
