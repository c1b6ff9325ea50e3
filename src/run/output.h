// Everything the program tells its operator: messages (console, log, message file), a status
// line rewritten in place that notices key presses, and questions answered from the keyboard.
// Texts are Windows-1252; the console gets them converted to the locale's character set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/terminal.h"
#include "run/progress_line.h"

namespace vxfer {

// WriteMessage mode bits.
inline constexpr int kMsgConsole = 0;    // console only (unless quiet)
inline constexpr int kMsgResult = 1;     // to the message file with -M, else like a console line
inline constexpr int kMsgLog = 2;        // also a time-stamped line in the log file
inline constexpr int kMsgTransient = 8;  // padded to 78 columns, no line end, overwritten next
inline constexpr int kMsgFinal = kMsgResult | kMsgLog;
inline constexpr int kTransientWidth = 78;

// WriteStatusLine flag bits.
inline constexpr int kStatusOverwrite = 0x01;  // no line end; the next call steps back over it
inline constexpr int kStatusCheckKey = 0x08;   // notice a key press

// PromptAnswer flag bits.
inline constexpr int kPromptChoice = 0x01;
inline constexpr int kPromptSingleKey = 0x08;
inline constexpr int kPromptUpper = 0x20;

// The operator's side of a run: the console stream and the columns a transient line left on
// it, the -Q/-M/-Z choices with the log and message files, the live progress line and the
// keyboard. One per run, owned by the run context; layers that only talk to the operator take
// this rather than the whole run.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The console (stdout unless a test or a tool points it elsewhere).
  std::FILE* console() const { return console_; }
  void SetConsole(std::FILE* console) { console_ = console; }

  // -Q: messages stay off the console; status lines and questions still show.
  bool quiet() const { return quiet_; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // -M: result messages replace the message file instead of reaching the console.
  bool result_to_file() const { return result_to_file_; }
  void SetResultToFile(bool to_file) { result_to_file_ = to_file; }
  const std::string& message_file() const { return message_file_; }
  void SetMessageFile(std::string path) { message_file_ = std::move(path); }

  // The log: time-stamped lines appended to log_file(), unless -Z without a usable value
  // turned it off.
  bool logging() const { return logging_; }
  void TurnLogOff() { logging_ = false; }
  const std::string& log_file() const { return log_file_; }
  void SetLogFile(std::string path) { log_file_ = std::move(path); }

  // The keyboard; never missing once the entry has started.
  bool has_keyboard() const { return keyboard_ != nullptr; }
  platform::Keyboard& keyboard() { return *keyboard_; }
  void SetKeyboard(std::unique_ptr<platform::Keyboard> keyboard) {
    keyboard_ = std::move(keyboard);
  }
  // The sleep between keyboard polls of a timed question (tests shorten it).
  void SetPromptPollSleep(int ms) { prompt_poll_sleep_ms_ = ms; }

  // The live progress line of the piece of long work under way.
  ProgressLine& progress() { return progress_; }

  // Where a log or message file that cannot be written is reported (stderr unless a test
  // points it elsewhere): even with -Q, since the message would otherwise be lost unseen.
  std::FILE* error_stream() const { return error_stream_; }
  void SetErrorStream(std::FILE* stream) { error_stream_ = stream; }

  // Writes a message under the -Q, -M and -Z choices. A message file that cannot be written
  // sends the message to the error stream with the reason (logged too), and nothing older is
  // left under its name; a log that cannot be appended to is reported there once per run.
  void WriteMessage(int mode, std::string_view text);

  // Writes a status line (ignores -Q, never logged). Returns the count written, or -1 when the
  // operator pressed a key (with kStatusCheckKey). width <= 0 means 254.
  int WriteStatusLine(std::string_view text, int flags, int width);

  // Asks a question. answer receives the characters typed (upper-cased with kPromptUpper) and a
  // NUL after the last non-blank. length: most characters to accept (1..128). choices:
  // accepted characters in choice mode. timeout > 0 limits the wait for the first key to
  // timeout * 100 + 1 polls of the keyboard. Returns -3 for bad arguments; 0 on time-out, no
  // answer or no terminal; in choice mode 1 when the first character is a choice, else -1;
  // otherwise the count typed.
  [[nodiscard]] int PromptAnswer(std::string_view prompt, std::span<char> answer, int flags,
                                 int length, const char* choices, int timeout);

  // Starts the live progress line of a piece of long work of `total` bytes (`what`: ASCII). It
  // is shown only when the console is a terminal and -Q is not given; every other console
  // output erases it first. Advance it through progress(); End it when the work is done.
  void BeginProgress(std::string_view what, std::uint64_t total);

 private:
  // 0, or the error number when the log cannot be appended to.
  int AppendLogLine(std::string_view text) const;
  void ReportLogFailure(int error);
  void ReportMessageFileFailure(std::string_view text, int error);

  std::FILE* console_ = stdout;
  std::FILE* error_stream_ = stderr;
  bool log_failure_reported_ = false;
  int message_pending_ = 0;  // columns the next WriteMessage console output steps back
  int status_pending_ = 0;   // columns the next WriteStatusLine steps back
  bool quiet_ = false;
  bool result_to_file_ = false;
  bool logging_ = true;
  std::string log_file_;      // <exe dir>/<base>.LOG, or the -Z file
  std::string message_file_;  // <cur>/A<6>.RES, or the -M value
  ProgressLine progress_;
  std::unique_ptr<platform::Keyboard> keyboard_;
  int prompt_poll_sleep_ms_ = 1;
};

// Converts a Windows-1252 text for the console (the locale's character set).
std::string ToConsoleText(std::string_view cp1252);

}  // namespace vxfer
