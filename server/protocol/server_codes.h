// The result codes the reference server puts in `code` of its EndReply (191). Two-digit codes
// from 10 keep clear of the client's own failure codes (34, 57, 62, 63, 77, 121, 123-126);
// 71 is the routine-specific outcome. server/README.md lists them for message tables.
#pragma once

namespace vxfer::server {

inline constexpr int kResultAccepted = 0;
inline constexpr int kResultMalformed = 10;         // not an IdentifyRequest, bad size or fields
inline constexpr int kResultRecordsDoNotOpen = 11;  // sealed records not made for this key
inline constexpr int kResultUnknownOperator = 12;
inline constexpr int kResultWrongPassword = 13;
inline constexpr int kResultPasswordExpired = 14;
inline constexpr int kResultNewPasswordRefused = 15;  // not 6 to 8 characters, or unchanged
inline constexpr int kResultNotServed = 16;           // transaction this server does not serve
inline constexpr int kResultNotAuthorized = 17;       // operator's rights exclude the transaction
inline constexpr int kResultUnknownProtocol = 18;     // later volume or resumed send: no such file
inline constexpr int kResultStorageFailed = 19;       // the server could not store the data
inline constexpr int kResultDigestMismatch = 20;      // the volume's data does not match its digest
inline constexpr int kResultSizeMismatch = 21;        // more or fewer bytes than announced
inline constexpr int kResultUnexpectedMessage = 22;   // a message out of order in the data phase
inline constexpr int kResultRestoreFailed = 23;       // the volume's data does not restore the file
inline constexpr int kResultOutOfOrder = 24;    // not the file's next volume, or another count
inline constexpr int kResultFileBusy = 25;      // another session holds a volume of the file
inline constexpr int kResultNotAddressed = 26;  // reception: no such file for this operator
inline constexpr int kResultTooLarge = 27;      // reception: more than one volume can announce
inline constexpr int kResultNewerVersion = 71;  // T -V: a newer program version exists

// Bits of code2 in an IdentifyReply of an identification-only transaction.
inline constexpr int kCode2Negative = 1;     // T: the test's answer is no
inline constexpr int kCode2FileWaiting = 2;  // V: a file awaits reception (protocol at 26)
// code2 of the EndReply that accepts an event report of routine R (transaction 35 with -E).
inline constexpr int kCode2EventRecorded = 1;

}  // namespace vxfer::server
