// The options of the receiving routines R and D: the choice between a reception, a listing and
// an event report, the reception base and target file, the protocol number and the fields they
// write into the control records.
#pragma once

namespace vxfer {

struct RunContext;

// Receive modes (TransferState::receive_mode). The transaction number is 35 minus the mode, or 39
// minus the mode with a network destination (the mode then multiplied by 3).
inline constexpr int kReceiveFile = 0;
inline constexpr int kListingPending = 1;    // a listing whose kind the -R value still settles
inline constexpr int kListingAwaiting = 4;   // -R1: 31
inline constexpr int kListingAll = 3;        // -R2, any other value, or none: 32
inline constexpr int kListingOther = 2;      // -R3: 33
inline constexpr int kListingEvents = -5;    // -R4: 40
inline constexpr int kListingProtocol = -7;  // -RP: 42

// Applies the option rules of R and D after the control records have been copied from the
// template: -F, the branch (listing, event report, other operator, configuration download), the
// reception base and target with their work files, the protocol number, the resume base (-R with
// -S or -V) and the volume fields. Returns kPreparationReady, or exit code 3 with the result
// message set.
int ApplyReceiveOptions(RunContext& ctx);

}  // namespace vxfer
