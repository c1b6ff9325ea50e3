// The options of a send that PrepareSendFile applies: the observation (-O), the referenced
// protocol number (-N) and the choice of the transaction number.
#pragma once

namespace vxfer {

struct RunContext;

inline constexpr int kObservationWidth = 32;
inline constexpr int kProtocolWidth = 8;
// -I names another operator only with at least this many characters.
inline constexpr int kOtherOperatorMinLength = 5;

// True when the destination text (-A) names a network destination (begins with a backslash).
bool IsNetworkDestination(const RunContext& ctx);

// True when -I names another operator (a value of at least 5 characters).
bool NamesOtherOperator(const RunContext& ctx);

// Checks the -O value (at most 32 characters from space to 'z'; each '_' becomes a space, in
// the option value itself) and writes it, blank-filled, at request record offset 56. Returns 1,
// or 0 with "Observação inválida ou excede 32 caracteres." set.
[[nodiscard]] int ApplyObservation(RunContext& ctx);

// Checks the -N value: exactly 8 digits, and -I naming another operator. Returns 1, or 0 with
// "Opção "-N" inválida ou não compatível." set.
[[nodiscard]] int CheckReferencedProtocol(RunContext& ctx);

// The transaction number of a fresh send: 19 network destination, 3 with -E, 5 when the request
// names another operator than the volume header, 11 with -T, otherwise 1.
int ChooseSendTransaction(const RunContext& ctx);

}  // namespace vxfer
