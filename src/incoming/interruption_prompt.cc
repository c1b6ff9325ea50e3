// The progress line of a long reception step and the question whether to stop it.
#include "incoming/interruption_prompt.h"

#include <cstdio>

#include "run/output.h"

namespace vxfer {

bool ProgressAsksToStop(Output& output, int volume, long long joined) {
  char progress[32];
  std::snprintf(progress, sizeof progress, "%04d/%012lld", volume, joined);
  if (output.WriteStatusLine(progress, kStatusOverwrite | kStatusCheckKey, 0) >= 0) return false;
  char answer[4] = {};
  const int r = output.PromptAnswer("Interrompe o programa [SN]? ", answer,
                                    kPromptChoice | kPromptUpper, 1, "SN", 10);
  if (r == 1 && answer[0] == 'S') {
    (void)output.WriteStatusLine("Rotina interrompida", 0, 0);
    return true;
  }
  (void)output.WriteStatusLine("Rotina retomada", 0, 0);
  return false;
}

}  // namespace vxfer
