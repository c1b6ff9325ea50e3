// Reading what the built VXFERCL printed.
#include "support/e2e_helpers.h"

#include <string_view>

namespace vxfer::testing {
namespace {

// True when text begins with a time stamp "dd/mm/yyyy hh:mm:ss" (digits checked, not values).
// Written out by hand: std::regex draws false -Wmaybe-uninitialized warnings from GCC 12 at -O1.
bool StartsWithStamp(std::string_view text) {
  // A '0' in the shape stands for any digit; every other character must match exactly.
  constexpr std::string_view kShape = "00/00/0000 00:00:00";
  // Keeps the indexing below within the text. Longer texts pass, as only the beginning is checked.
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

bool SplitBanner(const std::string& out, std::string* rest) {
  // The banner starts with an empty line, and the version is joined to the text at compile time.
  constexpr std::string_view kHead = "\nVXFERCL - Versão " VXFER_VERSION_TEXT " - ";
  constexpr std::size_t kStampWidth = 19;
  const std::string_view text(out);
  if (text.substr(0, kHead.size()) != kHead) return false;
  const std::string_view after = text.substr(kHead.size());
  // The size is checked before the character after the stamp is read, and that character must end
  // the line.
  if (!StartsWithStamp(after) || after.size() <= kStampWidth || after[kStampWidth] != '\n') {
    return false;
  }
  *rest = out.substr(kHead.size() + kStampWidth + 1);
  return true;
}

// A final LF adds no empty line, but empty lines in between are kept: "a\n\nb" gives "a", "" and
// "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> LogTexts(const std::string& log) {
  constexpr std::size_t kStampWidth = 19;
  std::vector<std::string> texts;
  for (const std::string& l : Lines(log)) {
    // A line without a proper stamp is kept and marked, so that it shows up in a test's comparison
    // and still counts as a line.
    const bool good = StartsWithStamp(l) && l.size() > kStampWidth && l[kStampWidth] == ' ';
    texts.push_back(good ? l.substr(kStampWidth + 1) : "BAD LINE: " + l);
  }
  return texts;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace vxfer::testing
