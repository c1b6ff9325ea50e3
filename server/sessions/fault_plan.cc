// Parsing and selecting injected faults.
#include "sessions/fault_plan.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "stores/state_folder.h"

namespace vxfer::server {
namespace {

// Turns texts such as "2/cut:3:100" into Fault values and picks those that apply to a session.
// ParseFault checks the name and the count of numbers against one table, then the numbers' ranges;
// FaultText uses the same table to write a fault back in a form ParseFault accepts. ForSession
// gathers the faults of one session, and CrashPlannedAt and FindFault search such a list without
// looking at the session again.
struct KindName {
  FaultKind kind;
  const char* name;
  int min_numbers;  // numbers after the name
  int max_numbers;
};

// No maximum may exceed 3 without enlarging the array v in ParseFault. The one argument of crash
// is a step name, not a number.
constexpr KindName kKinds[] = {
    {FaultKind::kClose, "close", 1, 1},     {FaultKind::kCut, "cut", 2, 2},
    {FaultKind::kEcho, "echo", 1, 1},       {FaultKind::kEnd, "end", 2, 3},
    {FaultKind::kLength, "length", 2, 2},   {FaultKind::kNumber, "number", 2, 2},
    {FaultKind::kDelay, "delay", 2, 2},     {FaultKind::kFlip, "flip", 1, 1},
    {FaultKind::kLong, "long", 2, 2},       {FaultKind::kSpoil, "spoil", 0, 0},
    {FaultKind::kVolumes, "volumes", 2, 2}, {FaultKind::kBlockSize, "blocksize", 1, 1},
    {FaultKind::kKill, "kill", 1, 1},       {FaultKind::kCrash, "crash", 1, 1},
    {FaultKind::kReply, "reply", 2, 2},
};

// Kinds that change the IdentifyReply: their numbers are values, not a message.
bool ChangesIdentifyReply(FaultKind kind) {
  return kind == FaultKind::kEcho || kind == FaultKind::kSpoil || kind == FaultKind::kVolumes ||
         kind == FaultKind::kBlockSize || kind == FaultKind::kReply;
}

bool ParseNumber(std::string_view text, std::int64_t* value) {
  // 20 characters hold the longest 64-bit value, "-9223372036854775808".
  if (text.empty() || text.size() > 20) return false;
  // strtoll needs a terminated string, which a view into a longer text is not.
  const std::string copy(text);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an older error would look like a
  // failure here.
  errno = 0;
  const long long v = std::strtoll(copy.c_str(), &end, 10);
  if (errno != 0 || end == copy.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

// Empty parts are kept: "cut::5" gives "cut", "" and "5", and ParseNumber then refuses the empty
// one. The result has at least one part, so parts[0] exists even for an empty text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

bool ParseFault(std::string_view text, Fault* fault, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = "fault '" + std::string(text) + "': " + why;
    return false;
  };
  // Filled apart from *fault, which is assigned only on success and so keeps its old value after a
  // failure.
  Fault f;
  std::string_view rest = text;
  // The session prefix is optional; ForSession takes a fault with session 0 for every session.
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    std::int64_t session = 0;
    if (!ParseNumber(rest.substr(0, slash), &session) || session < 1) {
      return fail("the session must be a number from 1");
    }
    f.session = static_cast<std::uint64_t>(session);
    rest.remove_prefix(slash + 1);
  }
  const auto parts = Split(rest, ':');
  const KindName* kind = nullptr;
  for (const auto& k : kKinds) {
    if (parts[0] == k.name) kind = &k;
  }
  if (kind == nullptr) return fail("unknown kind");
  const int numbers = static_cast<int>(parts.size()) - 1;
  // This check also keeps the indexes into parts and v below within bounds.
  if (numbers < kind->min_numbers || numbers > kind->max_numbers) {
    return fail("wrong number of arguments");
  }
  f.kind = kind->kind;
  if (f.kind == FaultKind::kCrash) {
    for (const char* step : kStoreSteps) {
      if (parts[1] == step) f.step = step;
    }
    if (f.step.empty()) return fail("unknown step");
    *fault = f;
    return true;
  }
  std::int64_t v[3] = {0, 0, 0};
  for (int i = 0; i < numbers; ++i) {
    if (!ParseNumber(parts[static_cast<std::size_t>(i) + 1], &v[i])) return fail("not a number");
  }
  f.kind = kind->kind;
  if (ChangesIdentifyReply(f.kind)) {
    // These kinds have no message number in their text, so the first number is already the value:
    // "reply:10:255" gives message 1, value 10, value2 255, while "cut:3:100" gives message 3,
    // value 100.
    f.message = 1;
    f.value = v[0];
    f.value2 = v[1];
    if ((f.kind == FaultKind::kEcho || f.kind == FaultKind::kReply) &&
        (f.value < 0 || f.value >= 128)) {
      return fail("the offset must be 0 to 127");
    }
    if (f.kind == FaultKind::kReply && (f.value2 < 0 || f.value2 > 255)) {
      return fail("the byte must be 0 to 255");
    }
  } else {
    // The upper limit also makes the cast to int below lossless.
    if (v[0] < 1 || v[0] > 1'000'000) return fail("the message must be a number from 1");
    f.message = static_cast<int>(v[0]);
    f.value = v[1];
    // A number left out is 0: "end:3:5" has value2 0, and FaultText writes it as "end:3:5:0".
    f.value2 = v[2];
  }
  if ((f.kind == FaultKind::kCut || f.kind == FaultKind::kDelay || f.kind == FaultKind::kLong) &&
      f.value < 0) {
    return fail("the count must not be negative");
  }
  *fault = f;
  return true;
}

std::string FaultText(const Fault& fault) {
  std::string text = fault.session != 0 ? std::to_string(fault.session) + "/" : "";
  for (const auto& k : kKinds) {
    if (k.kind == fault.kind) text += k.name;
  }
  // Each number after its own ':' (not ":" + number, on which GCC 12 reports a false
  // -Wrestrict when optimising).
  const auto add = [&text](std::int64_t number) {
    text += ':';
    text += std::to_string(number);
  };
  if (fault.kind == FaultKind::kSpoil) return text;
  if (fault.kind == FaultKind::kCrash) {
    text += ':';
    text += fault.step;
    return text;
  }
  // From here on, the numbers written for each kind must mirror what ParseFault stored: a kind
  // that changes the IdentifyReply gets no message number, or its text would not parse back.
  if (fault.kind == FaultKind::kEcho || fault.kind == FaultKind::kBlockSize) {
    add(fault.value);
    return text;
  }
  if (fault.kind == FaultKind::kVolumes || fault.kind == FaultKind::kReply) {
    add(fault.value);
    add(fault.value2);
    return text;
  }
  add(fault.message);
  if (fault.kind != FaultKind::kClose && fault.kind != FaultKind::kFlip &&
      fault.kind != FaultKind::kKill) {
    add(fault.value);
  }
  if (fault.kind == FaultKind::kEnd) add(fault.value2);
  return text;
}

std::vector<Fault> FaultPlan::ForSession(std::uint64_t session) const {
  std::vector<Fault> faults;
  const auto take = [&](const Fault& f) {
    if (f.session == 0 || f.session == session) faults.push_back(f);
  };
  // The run's faults go in before those of the file, so FindFault prefers them when both match.
  for (const auto& f : run_faults_) take(f);
  if (faults_file_.empty()) return faults;
  // The file is read on each call, so an edit counts from the next call on; if it cannot be read,
  // the run's faults stand alone.
  const auto text = ReadWholeFile(faults_file_);
  if (!text) return faults;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Fault f;
    // A line that does not parse is passed over and the remaining lines still count.
    if (ParseFault(line, &f, nullptr)) take(f);
  }
  return faults;
}

bool CrashPlannedAt(const std::vector<Fault>& faults, std::string_view step) {
  for (const auto& f : faults) {
    if (f.kind == FaultKind::kCrash && f.step == step) return true;
  }
  return false;
}

// The first match wins. The pointer leads into the caller's vector and is valid only while that
// vector lives unchanged.
const Fault* FindFault(const std::vector<Fault>& faults, FaultKind kind, int message) {
  for (const auto& f : faults) {
    if (f.kind == kind && f.message == message) return &f;
  }
  return nullptr;
}

}  // namespace vxfer::server
