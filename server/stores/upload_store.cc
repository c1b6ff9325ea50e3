// The store of received files: meta, progress, the joined file and the claims of sessions.
#include "stores/upload_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/file_io.h"
#include "stores/local_dates.h"
#include "stores/state_folder.h"
#include "stores/wire_text.h"
#include "util/hex.h"

namespace vxfer::server {
namespace {

namespace fs = std::filesystem;

// Keeps each received file in a folder of its own, where the files present tell how far the
// reception has come. Create makes the folder and its meta file; RecordVolume or RecordSideVolume
// then notes each joined volume in the progress file, and Complete adds the final facts, gives the
// data its final name and writes the marker last. Recover reads this state back and finishes what
// was interrupted, so the order of the writes matters. Claims live only in memory, under mutex_,
// and keep two sessions off the same file.
constexpr const char* kMeta = "/meta";
constexpr const char* kProgress = "/progress";
constexpr const char* kJoined = "/data";
constexpr const char* kComplete = "/complete";
constexpr const char* kSideLine = "side";
// The store is the server's alone: nobody else on the machine reads what institutions sent.
constexpr int kFilePermissions = 0600;
constexpr mode_t kFolderPermissions = 0700;

// Keys the completion adds to the meta file (replaced when a file completes again).
constexpr const char* kCompletionKeys[] = {"size=", "digests=", "received="};

// Matches at the start of the line only, so "input-size=" is not taken for "size=".
bool IsCompletionLine(const std::string& line) {
  for (const char* key : kCompletionKeys) {
    if (line.rfind(key, 0) == 0) return true;
  }
  return false;
}

// Returns the value of the first line with exactly this name. The '=' must follow at once, so
// "transaction" does not match "transaction-name=...". A missing name and an empty value both give
// an empty string.
std::string ValueOf(const std::string& meta, const std::string& name) {
  std::istringstream in(meta);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
  }
  return {};
}

// Gives -1 for empty text, a sign or any other non-digit. With 18 digits at most, stoll cannot
// overflow.
std::int64_t NumberOf(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 18) {
    return -1;
  }
  return std::stoll(text);
}

}  // namespace

std::string HexDigest(const std::uint8_t* digest16) {
  std::string out;
  for (int i = 0; i < 16; ++i) AppendHexByte(out, digest16[i]);
  return out;
}

// Ends the claim when its holder drops it, on every path out of a session; the store must outlive
// its claims.
UploadStore::Claim::~Claim() { store_.Release(protocol_); }

bool UploadStore::Create(const UploadInfo& info, std::string* error) {
  const std::string folder = FolderOf(info.protocol);
  // A new file gets a folder of its own: whatever stands under its protocol number was stored
  // under a number given before, and is never written over.
  const std::size_t slash = folder.rfind('/');
  // MakeFolders accepts parents that exist, while the plain mkdir fails on an existing folder.
  // That makes the last step the test for a fresh number: of two calls with the same protocol only
  // one can succeed.
  if (!MakeFolders(folder.substr(0, slash)) || ::mkdir(folder.c_str(), kFolderPermissions) != 0) {
    if (error) {
      *error = errno == EEXIST ? folder + " already exists: protocol " + info.protocol +
                                     " was given before (the counter stands behind it)"
                               : "cannot create " + folder + ": " + std::strerror(errno);
    }
    return false;
  }
  std::string meta;
  // Every value but the numbers came over the wire: one line each, whatever bytes it holds.
  const auto put = [&meta](const char* name, std::string_view value) {
    // An unescaped newline in a value would start a line of its own, which ValueOf could read as
    // another field.
    meta += std::string(name) + "=" + EscapeControlBytes(value) + "\n";
  };
  put("protocol", info.protocol);
  put("operator", info.operator_key);
  put("institution", info.institution);
  put("transaction", std::to_string(info.transaction));
  put("transaction-name", info.transaction_name);
  put("document", info.document);
  put("name", info.file_name);
  put("cnpj-base", info.cnpj_base);
  put("prepared", info.prepared);
  put("observation", info.observation);
  put("other-operator", info.other_operator);
  put("referenced", info.referenced);
  put("volumes", std::to_string(info.volume_count));
  put("input-size", std::to_string(info.input_size));
  put("payload-total", std::to_string(info.payload_total));
  put("compressed", (info.compressed ? "1" : "0"));
  put("extra", info.extra_text);
  put("started", LocalStamp());
  // Until this succeeds Find reports no upload, though the folder already exists and a second
  // Create for the number fails.
  return platform::ReplaceFile(folder + kMeta, meta, kFilePermissions, error);
}

std::optional<UploadRecord> UploadStore::Find(const std::string& protocol) const {
  const auto meta = ReadWholeFile(FolderOf(protocol) + kMeta);
  if (!meta) return std::nullopt;
  UploadRecord record;
  // Undoes the escaping done by Create. The two numbers below become -1 when their line is missing
  // or malformed.
  record.operator_key = UnescapeControlBytes(ValueOf(*meta, "operator"));
  record.volume_count = static_cast<int>(NumberOf(ValueOf(*meta, "volumes")));
  record.input_size = NumberOf(ValueOf(*meta, "input-size"));
  return record;
}

std::unique_ptr<UploadStore::Claim> UploadStore::ClaimFile(const std::string& protocol,
                                                           int wait_ms) {
  std::unique_lock lock(mutex_);
  // The condition is tested before any waiting, so a wait of 0 is a single try. The lock is held
  // again when the wait ends, which makes the test and the insert below one step.
  if (!released_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                          [&]() { return claimed_.count(protocol) == 0; })) {
    return nullptr;
  }
  claimed_.insert(protocol);
  return std::make_unique<Claim>(*this, protocol);
}

void UploadStore::Release(const std::string& protocol) {
  {
    std::lock_guard lock(mutex_);
    claimed_.erase(protocol);
  }
  // Wakes all waiters because they may wait for different protocols; waking just one could pick a
  // session that still has to wait, and leave the right one asleep.
  released_.notify_all();
}

// Reads back the list WriteProgress wrote, where each end is the offset at which that volume stops
// in the joined data. Ends 500 and 900 for volumes 1 and 2 mean the second holds bytes 500 to 899.
// No progress file gives an empty list.
std::vector<JoinedVolume> UploadStore::Joined(const std::string& protocol) const {
  std::vector<JoinedVolume> joined;
  const auto text = ReadWholeFile(FolderOf(protocol) + kProgress);
  if (!text) return joined;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == kSideLine) continue;
    JoinedVolume v;
    char digest[33] = {};
    long long end = 0;
    // %d reads the padded "0010" as decimal 10, and %32s leaves room in digest for the terminating
    // zero. Each volume must be one more than the count so far, and ends may not fall.
    if (std::sscanf(line.c_str(), "%d %lld %32s", &v.volume, &end, digest) != 3 ||
        v.volume != static_cast<int>(joined.size()) + 1 || end < 0 ||
        (!joined.empty() && end < joined.back().end)) {
      return {};  // a list that is not 1, 2, 3, ... is worth nothing
    }
    v.end = end;
    v.digest = digest;
    joined.push_back(v);
  }
  return joined;
}

bool UploadStore::SidePending(const std::string& protocol) const {
  const auto text = ReadWholeFile(FolderOf(protocol) + kProgress);
  // The newline in front means the mark counts only after a volume line, which RecordSideVolume
  // always writes before it.
  return text && text->find(std::string("\n") + kSideLine + "\n") != std::string::npos;
}

bool UploadStore::IsComplete(const std::string& protocol) const {
  std::error_code ec;
  return fs::exists(FolderOf(protocol) + kComplete, ec);
}

std::string UploadStore::CurrentJoinedPath(const std::string& protocol) const {
  std::error_code ec;
  const std::string part = PartPath(protocol);
  // The data carries its part name until Complete renames it, so an existing part file is the
  // current one.
  return fs::exists(part, ec) ? part : FolderOf(protocol) + kJoined;
}

std::string UploadStore::SpoolPath(const std::string& protocol, std::uint64_t session) const {
  return FolderOf(protocol) + "/archive.part." + std::to_string(session);
}

bool UploadStore::WriteProgress(const std::string& protocol,
                                const std::vector<JoinedVolume>& volumes, bool side,
                                std::string* error) {
  std::string text;
  for (const JoinedVolume& v : volumes) {
    char line[96];
    std::snprintf(line, sizeof line, "%04d %lld %s\n", v.volume, static_cast<long long>(v.end),
                  v.digest.c_str());
    text += line;
  }
  if (side) text += std::string(kSideLine) + "\n";
  const std::string folder = FolderOf(protocol);
  if (!platform::ReplaceFile(folder + kProgress, text, kFilePermissions, error)) return false;
  // The folder is flushed as well, so that the new progress file's name survives a crash before
  // success is reported.
  if (!platform::SyncFolder(folder)) {
    if (error) *error = "cannot flush " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// The volumes before `joined`, then `joined`.
std::vector<JoinedVolume> WithVolume(std::vector<JoinedVolume> volumes,
                                     const JoinedVolume& joined) {
  // Recording a volume again also drops those after it, since their bytes followed the old one:
  // volume 2 on top of 1, 2, 3 leaves 1, 2.
  std::erase_if(volumes, [&](const JoinedVolume& v) { return v.volume >= joined.volume; });
  volumes.push_back(joined);
  return volumes;
}

// Reports a named point in the sequence to the caller's hook; an empty hook, as Recover passes, is
// skipped.
void Step(const UploadStore::StepHook& step, const char* name) {
  if (step) step(name);
}

}  // namespace

// Writes only the record, not the bytes: the volume must already be on the disk, because Recover
// takes the progress file at its word.
bool UploadStore::RecordVolume(const std::string& protocol, const JoinedVolume& joined,
                               std::string* error, const StepHook& step) {
  Step(step, "volume-synced");
  if (!WriteProgress(protocol, WithVolume(Joined(protocol), joined), false, error)) return false;
  Step(step, "volume-recorded");
  return true;
}

bool UploadStore::RecordSideVolume(const std::string& protocol, const JoinedVolume& joined,
                                   std::string* error, const StepHook& step) {
  Step(step, "volume-synced");
  // The side mark decides the outcome of an interruption. Before it is written, Recover deletes
  // the side file and the old data stands; afterwards, Recover carries the replacement through.
  // That is why a failure of ApplySide below still returns true.
  if (!WriteProgress(protocol, WithVolume(Joined(protocol), joined), true, error)) return false;
  Step(step, "side-recorded");
  std::string ignored;
  ApplySide(protocol, &ignored, step);  // what fails here is done again by Recover
  return true;
}

// Puts the side file in place of the current data. It can be run again after stopping at any step,
// because each step looks at what is still there.
bool UploadStore::ApplySide(const std::string& protocol, std::string* error, const StepHook& step) {
  const std::string folder = FolderOf(protocol);
  std::error_code ec;
  // Nothing may look complete while its bytes change; the old final name goes once the side
  // file holds the joined bytes under data.part.
  fs::remove(folder + kComplete, ec);
  // No side file here means an earlier run already renamed it, and the work goes on from there.
  if (fs::exists(SidePath(protocol), ec)) {
    if (::rename(SidePath(protocol).c_str(), PartPath(protocol).c_str()) != 0) {
      if (error) *error = "cannot name " + PartPath(protocol) + ": " + std::strerror(errno);
      return false;
    }
    Step(step, "side-named");
  }
  // The old data goes only while a part file exists, so the folder is not left without its bytes.
  if (fs::exists(PartPath(protocol), ec)) fs::remove(folder + kJoined, ec);
  // Clears the side mark last; an interruption before this makes Recover repeat the steps above.
  return WriteProgress(protocol, Joined(protocol), false, error);
}

bool UploadStore::Recover(const std::string& protocol, int volume_count, std::string* error) {
  // Comes first because a pending side mark means the progress list describes the side file, not
  // the data now in place.
  if (SidePending(protocol) && !ApplySide(protocol, error, {})) return false;
  const std::vector<JoinedVolume> joined = Joined(protocol);
  // All volumes are recorded but the marker is absent, so the completion was cut short and is run
  // again, with the last volume's end as the size. Requiring a count above 0 keeps joined.back()
  // off an empty list.
  if (static_cast<int>(joined.size()) == volume_count && volume_count > 0 &&
      !IsComplete(protocol)) {
    return Complete(protocol, joined.back().end, error);
  }
  // A side file no record speaks of is what an interrupted rewrite left: it never counted.
  std::error_code ec;
  fs::remove(SidePath(protocol), ec);
  return true;
}

bool UploadStore::Complete(const std::string& protocol, std::int64_t size, std::string* error,
                           const StepHook& step) {
  const std::string folder = FolderOf(protocol);
  const auto meta = ReadWholeFile(folder + kMeta);
  if (!meta) {
    if (error) *error = "no meta file in " + folder;
    return false;
  }
  std::string facts;
  std::istringstream in(*meta);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the facts of an earlier completion, so that a repeated run leaves one line of each.
    if (!IsCompletionLine(line)) facts += line + "\n";
  }
  std::string digests;
  for (const JoinedVolume& v : Joined(protocol)) {
    // Digests stand in volume order with commas between them, none before the first.
    digests += (digests.empty() ? "" : ",") + v.digest;
  }
  facts += "size=" + std::to_string(size) + "\n";
  facts += "digests=" + digests + "\n";
  facts += "received=" + LocalStamp() + "\n";
  if (!platform::ReplaceFile(folder + kMeta, facts, kFilePermissions, error)) return false;
  Step(step, "meta-completed");
  std::error_code ec;
  // A missing part file is no error: an interrupted run may have renamed it already, and only the
  // marker is left to write.
  if (fs::exists(PartPath(protocol), ec) &&
      ::rename(PartPath(protocol).c_str(), (folder + kJoined).c_str()) != 0) {
    if (error) *error = "cannot name " + folder + kJoined + ": " + std::strerror(errno);
    return false;
  }
  Step(step, "data-named");
  // Written after meta and data are in place, because IsComplete looks at nothing but this marker.
  if (!platform::ReplaceFile(folder + kComplete, "\n", kFilePermissions, error)) return false;
  if (!platform::SyncFolder(folder)) {
    if (error) *error = "cannot flush " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vxfer::server
