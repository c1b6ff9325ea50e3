// Routine H and the answer to every usage error: the usage texts, chosen by block.
#pragma once

#include <span>

namespace vxfer {

struct RunContext;
struct OptionTable;

// The 138 usage texts in table order (Windows-1252). A block opens with a header text whose
// first character is '[' and whose second is the block's letter ('@', 'H', 'E', 'R', 'L', 'I',
// 'V', 'D', 'T', 'Z') and runs to the next header or the end of the table.
std::span<const char* const> UsageTexts();

// The block to show: for routine H the upper-cased first character of the first positional
// argument when it is a routine letter other than H ('@' otherwise); for any other routine
// letter (or none) the block 'H', which tells how to ask for help.
char ChooseHelpBlock(const OptionTable& options);

// Prints the chosen block through WriteMessage in console mode (nothing with -Q, nothing logged).
// Headers are shown with their first two characters replaced by "->". A letter without a block
// (C) prints nothing.
void ShowHelp(RunContext& ctx);

}  // namespace vxfer
