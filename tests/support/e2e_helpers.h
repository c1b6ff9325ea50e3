// Reading what the built VXFERCL printed: its banner, the text after it, its log lines.
#pragma once

#include <string>
#include <vector>

namespace vxfer::testing {

// True when `out` begins with the banner "\nVXFERCL - Versão <version> - dd/mm/yyyy hh:mm:ss\n"
// (UTF-8); *rest receives what follows it.
bool SplitBanner(const std::string& out, std::string* rest);

// The lines of a text ended by "\n".
std::vector<std::string> Lines(const std::string& text);

// The texts of a log file's lines: each line must be "dd/mm/yyyy hh:mm:ss text"; a line that
// is not is returned whole, prefixed with "BAD LINE: ".
std::vector<std::string> LogTexts(const std::string& log);

// A text's lines joined, each followed by "\n".
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace vxfer::testing
