// A reception's target and the volumes a resumed reception can keep.
#include "incoming/reception_target.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "incoming/volume_check.h"
#include "platform/path_rules.h"
#include "platform/reception_file.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/resume_text.h"
#include "run/run_context.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

// Settles where a reception writes and from which volume it goes on. The target is held through a
// ReceptionLock on its name plus ".tml", kept in ctx.transfer; a resumed run then compares its
// restored volumes with their files and steps back to the first that differs.
constexpr std::size_t kVolumeCheckChunk = 1048576;

}  // namespace

std::string ProtocolTargetFile(const std::string& base, std::string_view protocol_digits,
                               bool zip) {
  // Built piece by piece: GCC 12 at -O3 sees a false overlap in "A" + std::string(...).
  std::string name = "A";
  name.append(protocol_digits);
  name.append(zip ? ".zip" : ".txt");
  return platform::JoinPath(base, name);
}

int HoldReceptionTarget(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  if (t.target_file.empty()) return kTargetHeld;
  // Assignment alone would build the new lock while the old one still existed, and the run could
  // find its own target busy.
  t.reception_lock.reset();  // a run's own earlier hold goes first
  t.reception_lock = std::make_unique<platform::ReceptionLock>(t.target_file + ".tml");
  switch (t.reception_lock->state()) {
    case platform::ReceptionLock::State::kHeld:
      return kTargetHeld;
    case platform::ReceptionLock::State::kBusy:
      ctx.result.Set("Arquivo %s já está sendo acessado."_cp, t.target_file.c_str());
      t.reception_lock.reset();
      return kExitOutcome;
    case platform::ReceptionLock::State::kFailed:
      break;
  }
  // Taken before the message is built, since the string work there may change errno.
  const int error = errno;
  ctx.result.Set("Erro %d ao abrir %s.", error, (t.target_file + ".tml").c_str());
  t.reception_lock.reset();
  return kExitFailure;
}

void ResumeFromFirstSoundVolume(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  if (ctx.work_buffer.size() < kVolumeCheckChunk) ctx.work_buffer.resize(kVolumeCheckChunk);
  const int first = FirstUnsoundVolume(ctx, ctx.Work().first(kVolumeCheckChunk));
  if (first >= t.current_volume) return;
  char text[160];
  std::snprintf(text, sizeof text,
                "Volume %d a receber de novo: seu arquivo diverge do recebido."_cp, first);
  ctx.output.WriteMessage(kMsgLog, text);
  // The volume number, the records and the resume text must agree. With volume 6 next and volume 4
  // unsound, three records stay and 4 is received next.
  t.current_volume = first;
  t.reception.volumes.resize(static_cast<std::size_t>(first - 1));
  SetResumeNextVolume(t.resume_base_text, first);
}

}  // namespace vxfer
