// The live progress line of long work on a terminal.
#include "run/progress_line.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

namespace vxfer {
namespace {

// Before this much time has passed the rate says little; it and the time left are not shown.
constexpr std::int64_t kRateAfterMs = 500;
// Carriage return, the text, then "erase to the end of the line".
constexpr std::string_view kEraseLine = "\r\033[K";

std::string Bytes(std::uint64_t count) {
  constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(count);
  std::size_t unit = 0;
  // Stops at TiB, the last unit, so larger counts just grow in front of it. 1536 is divided once
  // and gives "1.5 KiB".
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", count);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

}  // namespace

std::string FormatProgress(std::string_view what, std::uint64_t done, std::uint64_t total,
                           std::int64_t elapsed_ms) {
  // A count past the total is cut to it, so the percent stays within 100 and total - done below
  // cannot wrap around.
  done = std::min(done, total);
  // Work of zero bytes counts as complete, which also avoids dividing by zero. The division
  // truncates: 999 of 1000 shows 99%.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  std::string line(what);
  line += "  " + Bytes(done) + " / " + Bytes(total);
  char tail[64];
  std::snprintf(tail, sizeof tail, "  %3d%%", percent);
  line += tail;
  // done > 0 also keeps per_second above zero, as it divides below. With 10 of 40 MiB done after
  // 2000 ms, the rate is 5.0 MiB/s and the 30 MiB left take 6 seconds, shown as 0:06.
  if (elapsed_ms >= kRateAfterMs && done > 0) {
    const double per_second = static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed_ms);
    line += "  " + Bytes(static_cast<std::uint64_t>(per_second)) + "/s";
    const auto left = static_cast<std::uint64_t>(static_cast<double>(total - done) / per_second);
    std::snprintf(tail, sizeof tail, "  faltam %" PRIu64 ":%02" PRIu64, left / 60, left % 60);
    line += tail;
  }
  if (line.size() > kProgressWidth) line.resize(kProgressWidth);
  return line;
}

ProgressLine::ProgressLine(std::FILE* out, bool shown, Clock clock)
    : out_(out), shown_(shown && out != nullptr), clock_(std::move(clock)) {}

void ProgressLine::Begin(std::string_view what, std::uint64_t total) {
  // active_ stays false when the line is not shown, which makes Advance do nothing and keeps the
  // clock uncalled.
  if (!shown_) return;
  what_ = what;
  total_ = total;
  done_ = 0;
  begun_at_ = clock_();
  active_ = true;
  Draw();
}

void ProgressLine::Advance(std::uint64_t done) {
  if (!active_) return;
  done_ = done;
  // done_ is stored even when no drawing is due, so the next one shows the latest count.
  if (clock_() - drawn_at_ >= kProgressRedrawMs) Draw();
}

void ProgressLine::Erase() {
  if (!visible_) return;
  std::fwrite(kEraseLine.data(), 1, kEraseLine.size(), out_);
  std::fflush(out_);
  visible_ = false;
}

void ProgressLine::End() {
  Erase();
  active_ = false;
}

void ProgressLine::Draw() {
  const std::int64_t now = clock_();
  const std::string line = FormatProgress(what_, done_, total_, now - begun_at_);
  std::fputc('\r', out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  // Skips the carriage return of kEraseLine: the cursor must stay after the new text, or the erase
  // would wipe it.
  std::fwrite(kEraseLine.data() + 1, 1, kEraseLine.size() - 1, out_);  // clear what was longer
  std::fflush(out_);
  drawn_at_ = now;
  visible_ = true;
}

}  // namespace vxfer
