// A live progress line for long work on a terminal (the layout check, the preparation of the
// volumes, the transfer): what is being done, bytes done of the total, percent, rate and time
// left. Redrawn in place at most every kProgressRedrawMs and erased before anything else is
// written to the console, so the console reads as it does without it. Never shown when the
// console is not a terminal or with -Q, and never logged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace vxfer {

inline constexpr std::int64_t kProgressRedrawMs = 250;
// The line stays within an 80-column terminal.
inline constexpr std::size_t kProgressWidth = 79;

// "<what>  <done> / <total>  <percent>%  <rate>/s  faltam m:ss", at most kProgressWidth
// characters, ASCII. The rate and the time left are left out until some time has passed.
std::string FormatProgress(std::string_view what, std::uint64_t done, std::uint64_t total,
                           std::int64_t elapsed_ms);

class ProgressLine {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds of a monotonic clock

  ProgressLine() = default;
  // shown: whether the console is a terminal that may show it (not with -Q).
  ProgressLine(std::FILE* out, bool shown, Clock clock);

  // Starts a piece of work of `total` bytes and draws it at once.
  void Begin(std::string_view what, std::uint64_t total);
  // Records progress; redraws when the last drawing is old enough.
  void Advance(std::uint64_t done);
  // Clears the line from the console (drawn again by the next Advance that is due).
  void Erase();
  // Clears the line and ends the work.
  void End();

  bool visible() const { return visible_; }

 private:
  void Draw();

  std::FILE* out_ = nullptr;
  bool shown_ = false;
  Clock clock_;
  std::string what_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::int64_t begun_at_ = 0;
  std::int64_t drawn_at_ = 0;
  bool active_ = false;
  bool visible_ = false;
};

}  // namespace vxfer
