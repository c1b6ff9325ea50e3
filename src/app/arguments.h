// Argument acquisition: the command line, the answer to the argument prompt or the first line of
// an argument file, classified into the option table, the routine letter and the positional
// arguments.
#pragma once

#include <span>
#include <string_view>

namespace vxfer {

struct RunContext;

// What CollectArguments reports. The run is a usage error unless both numbers are equal.
struct ArgumentCounts {
  int found = 0;      // tokens found, or kTooManyArguments / kArgumentsUnreadable
  int processed = 0;  // tokens accepted before the first one that broke a rule
  bool Complete() const { return found == processed; }
};

inline constexpr int kTooManyArguments = -1;    // over 20 arguments, or an empty prompt answer
inline constexpr int kArgumentsUnreadable = -2; // an argument file that gives no usable line

inline constexpr int kArgumentLineSize = 512;      // the prompt answer or argument-file line
inline constexpr int kArgumentFileLineLimit = 510; // characters of an argument-file line
inline constexpr int kArgumentFileNameLimit = 509; // characters of an argument-file name
inline constexpr int kPromptAnswerLength = 121;    // characters typed at the argument prompt
inline constexpr int kValueFileLineLimit = 251;    // characters of a value file's first line
inline constexpr int kTokenCopyLimit = 254;        // an option token, its two leading characters included

// Collects the arguments of the run (argv[1..argc-1]; none: asks "Informe parâmetros: " on the
// keyboard and sets the prompted run flag) and fills ctx.options. A single token that is not a
// single letter names an argument file whose first line holds the arguments. Reports no message.
// Refusals (all usage errors): more than 20 command-line arguments, an empty prompt answer, an
// argument file that cannot be opened, is empty, has a blank or unterminated first line, a first
// line over 510 characters or a name over 509 characters; and, stopping the processing at that
// token: an option letter outside A..Z, a repeated option, an option token over 254 characters
// (a value over 252), a value file that cannot be read or whose first line is blank, unterminated
// or over 251 characters, a letter that is not a routine, a third positional argument, and a
// positional argument over 255 characters.
[[nodiscard]] ArgumentCounts CollectArguments(RunContext& ctx, int argc, const char* const* argv);

// Processes tokens in order into ctx.options; returns how many were accepted before the first
// that broke a rule (tokens.size() when all were).
[[nodiscard]] int ProcessTokens(RunContext& ctx, std::span<const std::string_view> tokens);

// The status of an option value: 1 for an empty value or one whose only non-digit is its first
// character, 2 for digits only, 3 for a non-digit after the first character.
[[nodiscard]] int OptionStatus(std::string_view value);

}  // namespace vxfer
