// Reading what the built VXFERCL printed.
#include "support/e2e_helpers.h"

#include <regex>

namespace vxfer::testing {

bool SplitBanner(const std::string& out, std::string* rest) {
  static const std::regex banner(
      "\nVXFERCL - Versão " VXFER_VERSION_TEXT R"( - \d\d/\d\d/\d{4} \d\d:\d\d:\d\d)" "\n");
  std::smatch m;
  if (!std::regex_search(out, m, banner, std::regex_constants::match_continuous)) return false;
  *rest = out.substr(static_cast<std::size_t>(m.length(0)));
  return true;
}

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
  static const std::regex line(R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) (.*))");
  std::vector<std::string> texts;
  for (const std::string& l : Lines(log)) {
    std::smatch m;
    texts.push_back(std::regex_match(l, m, line) ? m[7].str() : "BAD LINE: " + l);
  }
  return texts;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace vxfer::testing
