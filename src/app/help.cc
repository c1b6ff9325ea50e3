// Routine H: chooses the usage block and prints it.
#include "app/help.h"

#include <string>

#include "run/output.h"
#include "run/run_context.h"
#include "util/text_field.h"

namespace vxfer {
namespace {

// Picks one block of the flat usage table from the options and prints it. ShowHelp scans for the
// header with the chosen letter, then prints up to the next header. A lone "[" counts as body
// text, which also keeps the letter lookup within the string.
bool IsHeader(const char* text) { return text[0] == '[' && text[1] != '\0'; }

}  // namespace

char ChooseHelpBlock(const OptionTable& options) {
  if (options.routine_letter != 'H') return 'H';
  // The empty check guards the read of the first character below.
  if (options.positional_count < 1 || options.first_positional.empty()) return '@';
  const char letter = ToUpperAscii(options.first_positional[0]);
  if (RoutineClassOf(letter) == kClassNone || letter == 'H') return '@';
  return letter;
}

void ShowHelp(RunContext& ctx) {
  const char block = ChooseHelpBlock(ctx.options);
  bool inside = false;
  for (const char* text : UsageTexts()) {
    if (IsHeader(text)) {
      // A second header marks the end of the chosen block.
      if (inside) return;
      if (text[1] != block) continue;
      inside = true;
      ctx.output.WriteMessage(kMsgConsole, std::string("->") + (text + 2));
      continue;
    }
    if (inside) ctx.output.WriteMessage(kMsgConsole, text);
  }
}

}  // namespace vxfer
