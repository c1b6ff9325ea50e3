// Faults the reference server injects on purpose, so that the client's tests can meet a peer
// that misbehaves: given per run (--fault) or per session (the state folder's faults file,
// re-read at the start of every session). Syntax: [SESSION/]KIND:ARGS, SESSION being the session
// number counted from 1 since the server started (omitted: every session); see server/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxfer::server {

enum class FaultKind {
  kClose,   // close:K            close the connection after the client's message K, no answer
  kCut,     // cut:K:N            answer message K with only the first N bytes, then close
  kEcho,    // echo:OFFSET        change volume header byte OFFSET in the IdentifyReply
  kReply,   // reply:OFFSET:BYTE  put BYTE (0 to 255) at request record OFFSET in the IdentifyReply
  kEnd,     // end:K:CODE[:CODE2] answer message K with an EndReply (191) with CODE and CODE2
  kLength,  // length:K:VALUE     answer message K with a header whose length is VALUE, then wait
  kNumber,  // number:K:VALUE     answer message K with message number VALUE
  kDelay,   // delay:K:MS         wait MS milliseconds before answering message K
  // Faults of a reception (the server sending a file):
  kFlip,       // flip:K              flip a byte of the block that answers message K
  kLong,       // long:K:N            the block that answers message K carries N bytes more
  kSpoil,      // spoil               the file's payload does not restore (its digest matches)
  kVolumes,    // volumes:NUMBER:COUNT the IdentifyReply announces these volume counters
  kBlockSize,  // blocksize:VALUE     the IdentifyReply announces this block size
  // Faults that stop the server at once (the crash tests):
  kKill,    // kill:K             the server kills itself (SIGKILL) instead of answering message K
  kCrash,   // crash:STEP         the server kills itself (SIGKILL) at a step of storing a volume
};

// The steps of storing a volume at which a crash can be injected, in the order they happen.
inline constexpr const char* kStoreSteps[] = {
    "volume-synced",    // a volume's bytes are on the disk, not yet recorded
    "volume-recorded",  // the volume is in the progress record, the file not yet completed
    "meta-completed",   // the completion facts are in meta, data.part not yet named data
    "data-named",       // data has its final name, the complete mark not yet written
    "side-recorded",    // a rewritten volume is recorded, its side file not yet in place
    "side-named",       // the side file is in place, the record not yet cleaned up
};

struct Fault {
  std::uint64_t session = 0;  // 0: every session
  FaultKind kind = FaultKind::kClose;
  int message = 1;          // the client's message (1 = its IdentifyRequest)
  std::int64_t value = 0;   // N, OFFSET, CODE, VALUE or MS
  std::int64_t value2 = 0;  // CODE2
  std::string step;         // STEP of a crash
};

// Parses one fault; false with a reason when the text is not one.
[[nodiscard]] bool ParseFault(std::string_view text, Fault* fault, std::string* error);
// The text form of a fault (what ParseFault reads back).
std::string FaultText(const Fault& fault);

class FaultPlan {
 public:
  FaultPlan() = default;
  FaultPlan(std::vector<Fault> run_faults, std::string faults_file)
      : run_faults_(std::move(run_faults)), faults_file_(std::move(faults_file)) {}

  // The faults of one session: those of the run, then those of the faults file (one fault per
  // line, blank lines and '#' comments ignored, unreadable lines skipped) that apply to it.
  std::vector<Fault> ForSession(std::uint64_t session) const;

 private:
  std::vector<Fault> run_faults_;
  std::string faults_file_;
};

// Whether a crash is planned at the step.
bool CrashPlannedAt(const std::vector<Fault>& faults, std::string_view step);

// The first fault of the kind for the client's message, or null.
const Fault* FindFault(const std::vector<Fault>& faults, FaultKind kind, int message);

}  // namespace vxfer::server
