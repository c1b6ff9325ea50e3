// Everything the program tells its operator: messages (console, log, message file), a status
// line rewritten in place that notices key presses, and questions answered from the keyboard.
// Texts are Windows-1252; the console gets them converted to the locale's character set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vxfer {

struct RunContext;

// WriteMessage mode bits.
inline constexpr int kMsgConsole = 0;    // console only (unless quiet)
inline constexpr int kMsgResult = 1;     // to the message file with -M, else like a console line
inline constexpr int kMsgLog = 2;        // also a time-stamped line in the log file
inline constexpr int kMsgTransient = 8;  // padded to 78 columns, no line end, overwritten next
inline constexpr int kMsgFinal = kMsgResult | kMsgLog;
inline constexpr int kTransientWidth = 78;

// Writes a message under the run's output options (-Q, -M, -Z). Reports no errors: a log or
// message file that cannot be opened is left alone.
void WriteMessage(RunContext& ctx, int mode, std::string_view text);

// WriteStatusLine flag bits.
inline constexpr int kStatusOverwrite = 0x01;  // no line end; the next call steps back over it
inline constexpr int kStatusCheckKey = 0x08;   // notice a key press
// Writes a status line (ignores -Q, never logged). Returns the count written, or -1 when the
// operator pressed a key (with kStatusCheckKey). width <= 0 means 254.
int WriteStatusLine(RunContext& ctx, std::string_view text, int flags, int width);

// PromptAnswer flag bits.
inline constexpr int kPromptChoice = 0x01;
inline constexpr int kPromptSingleKey = 0x08;
inline constexpr int kPromptUpper = 0x20;
// Asks a question. answer receives the characters typed (upper-cased with 0x20) and a NUL after
// the last non-blank. length: most characters to accept (1..128). choices: accepted characters
// in choice mode. timeout > 0 limits the wait for the first key to timeout * 100 + 1 polls of
// the keyboard. Returns -3 for bad arguments; 0 on time-out, no answer or no terminal; in choice
// mode 1 when the first character is a choice, else -1; otherwise the count typed.
[[nodiscard]] int PromptAnswer(RunContext& ctx, std::string_view prompt, std::span<char> answer,
                               int flags, int length, const char* choices, int timeout);

// Starts the live progress line of a piece of long work of `total` bytes (`what`: ASCII). It is
// shown only when the console is a terminal and -Q is not given; every other console output
// erases it first. Advance it through ctx.output.progress; End it when the work is done.
void BeginProgress(RunContext& ctx, std::string_view what, std::uint64_t total);

// Converts a Windows-1252 text for the console (the locale's character set).
std::string ToConsoleText(std::string_view cp1252);

}  // namespace vxfer
