// Console, log and message-file output, status lines and questions.
#include "run/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/console_charset.h"
#include "platform/file_io.h"
#include "platform/terminal.h"
#include "util/cp1252.h"
#include "util/text_field.h"
#include "util/time_stamp.h"

namespace vxfer {
namespace {

constexpr std::size_t kMaxConsoleText = 255;   // the conversion buffer of the console
constexpr int kMessageFilePermissions = 0644;  // scripts of other users may read the result

void WriteBackspaces(std::FILE* out, int count) {
  for (int i = 0; i < count; ++i) std::fputc('\b', out);
}

void WriteConsole(std::FILE* out, std::string_view text) {
  const std::string converted = ToConsoleText(text);
  std::fwrite(converted.data(), 1, converted.size(), out);
}

}  // namespace

// Appends "<time stamp> <text>\n" to the log file.
int Output::AppendLogLine(std::string_view text) const {
  std::array<char, kLogStampWidth + 1> stamp{};
  platform::CurrentTimeStamp(stamp, nullptr, kLogStampFlags, kLogStampWidth);
  errno = 0;
  std::FILE* log = std::fopen(log_file_.c_str(), "a");
  if (log == nullptr) return errno != 0 ? errno : EIO;
  const bool written =
      std::fprintf(log, "%s %.*s\n", stamp.data(), static_cast<int>(text.size()), text.data()) > 0;
  const int error = errno != 0 ? errno : EIO;
  const bool closed = std::fclose(log) == 0;
  return written && closed ? 0 : (errno != 0 ? errno : error);
}

void Output::ReportLogFailure(int error) {
  if (log_failure_reported_) return;
  log_failure_reported_ = true;
  std::array<char, kMaxConsoleText + 1> note{};
  std::snprintf(note.data(), note.size(), "Erro %d na gravação do arquivo de log %s."_cp, error,
                log_file_.c_str());
  WriteConsole(error_stream_, note.data());
  std::fputc('\n', error_stream_);
  std::fflush(error_stream_);
}

// The result message could not take its place in the message file: it reaches the operator
// on the error stream, with the reason, which the log keeps too.
void Output::ReportMessageFileFailure(std::string_view text, int error) {
  std::array<char, kMaxConsoleText + 1> note{};
  std::snprintf(note.data(), note.size(), "Erro %d na gravação do arquivo de mensagem %s."_cp,
                error, message_file_.c_str());
  WriteConsole(error_stream_, text);
  std::fputc('\n', error_stream_);
  WriteConsole(error_stream_, note.data());
  std::fputc('\n', error_stream_);
  std::fflush(error_stream_);
  if (logging_) {
    if (const int log_error = AppendLogLine(note.data()); log_error != 0) {
      ReportLogFailure(log_error);
    }
  }
}

std::string ToConsoleText(std::string_view cp1252) {
  return platform::ConvertForConsole(cp1252.substr(0, std::min(cp1252.size(), kMaxConsoleText)));
}

void Output::WriteMessage(int mode, std::string_view text) {
  if ((mode & kMsgLog) && logging_) {
    if (const int error = AppendLogLine(text); error != 0) ReportLogFailure(error);
  }
  if ((mode & kMsgResult) && result_to_file_) {
    // Replaced whole through a temporary name: a planted symlink or a file another user made
    // under the name is replaced, never written through.
    std::string line(text);
    line += platform::TextLineEnd();
    const int error = platform::ReplaceOrClearFile(message_file_, line, kMessageFilePermissions);
    if (error != 0) ReportMessageFileFailure(text, error);
    return;
  }
  if (quiet_) return;
  std::FILE* out = console_;
  progress_.Erase();
  WriteBackspaces(out, message_pending_);
  if (mode & kMsgTransient) {
    std::string line(text.substr(0, std::min<std::size_t>(text.size(), kTransientWidth)));
    line.resize(kTransientWidth, ' ');
    WriteConsole(out, line);
    message_pending_ = kTransientWidth;
    // Transient lines come in floods (one per record or message): leave them to the buffer.
    return;
  }
  WriteConsole(out, text);
  std::fputc('\n', out);
  message_pending_ = 0;
  std::fflush(out);
}

void Output::BeginProgress(std::string_view what, std::uint64_t total) {
  const bool shown = console_ == stdout && platform::StdoutIsTerminal() && !quiet_;
  progress_ = ProgressLine(console_, shown, platform::MonotonicMillis);
  progress_.Begin(what, total);
}

int Output::WriteStatusLine(std::string_view text, int flags, int width) {
  if (width <= 0) width = 254;
  std::FILE* out = console_;
  progress_.Erase();
  WriteBackspaces(out, status_pending_);
  std::string copy(static_cast<std::size_t>(width) + 1, '\0');
  int count = CopyField(copy, text, width, kFieldTerminate);
  copy.resize(static_cast<std::size_t>(count));
  if ((flags & kStatusCheckKey) && keyboard_ && keyboard_->KeyPressed()) {
    if (flags & kStatusOverwrite) keyboard_->DiscardPendingKeys();
    flags &= ~kStatusOverwrite;
    count = -1;
  }
  WriteConsole(out, copy);
  if (flags & kStatusOverwrite) {
    status_pending_ = count;
  } else {
    std::fputc('\n', out);
    status_pending_ = 0;
  }
  std::fflush(out);
  return count;
}

int Output::PromptAnswer(std::string_view prompt, std::span<char> answer, int flags, int length,
                         const char* choices, int timeout) {
  const bool choice_mode = (flags & kPromptChoice) != 0;
  // The answer must hold `length` characters and the NUL after them.
  if (answer.empty() || length < 1 || length > 128 ||
      static_cast<std::size_t>(length) + 1 > answer.size() ||
      (choice_mode && (choices == nullptr || std::string_view(choices).size() < 2))) {
    return -3;
  }
  std::FILE* out = console_;
  progress_.Erase();
  WriteConsole(out, prompt);
  std::fflush(out);

  platform::Keyboard& keyboard = *keyboard_;
  if (!keyboard.available()) {
    // No terminal: nobody can answer, and nothing echoes a line end.
    std::fputc('\n', out);
    std::fflush(out);
    return 0;
  }
  std::array<char, 130> typed{};
  int count = 0;
  if ((flags & kPromptSingleKey) || timeout > 0) {
    const int wait_ms = timeout > 0 ? (timeout * 100 + 1) * std::max(1, prompt_poll_sleep_ms_) : -1;
    const int key = keyboard.ReadKey(wait_ms);
    if (key < 0) {
      if (timeout > 0) {
        std::fputc('\n', out);
        std::fflush(out);
        return 0;
      }
    } else {
      typed[0] = static_cast<char>(key);
      count = 1;
    }
  }
  const int remaining = length - count;
  if (remaining > 0) {
    count += keyboard.ReadLine(typed.data() + count, remaining);
  } else {
    std::fputc('\n', out);
    std::fflush(out);
  }
  if (count == 0) return 0;
  CopyField(answer, std::string_view(typed.data(), static_cast<std::size_t>(count)), count,
            kFieldTerminate | kFieldNulAsBlank | ((flags & kPromptUpper) ? kFieldUpper : 0));
  if (choice_mode) {
    return std::string_view(choices).find(answer[0]) != std::string_view::npos && answer[0] != '\0'
               ? 1
               : -1;
  }
  return count;
}

}  // namespace vxfer
