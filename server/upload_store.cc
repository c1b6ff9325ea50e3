// The store of received files: meta, progress, the joined file and the claims of sessions.
#include "upload_store.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "local_dates.h"
#include "platform/file_io.h"
#include "state_folder.h"

namespace vxfer::server {
namespace {

namespace fs = std::filesystem;

// Each name starts with a slash because it is appended straight to FolderOf, which ends without
// one.
constexpr const char* kMeta = "/meta";
constexpr const char* kProgress = "/progress";
constexpr const char* kJoinedPart = "/data.part";
constexpr const char* kJoined = "/data";
constexpr const char* kComplete = "/complete";

// Keys the completion adds to the meta file (replaced when a file completes again).
constexpr const char* kCompletionKeys[] = {"size=", "digests=", "received="};

bool IsCompletionLine(const std::string& line) {
  for (const char* key : kCompletionKeys) {
    // Matches only at the start of the line, so "input-size=" is not taken for "size=".
    if (line.rfind(key, 0) == 0) return true;
  }
  return false;
}

std::string ValueOf(const std::string& meta, const std::string& name) {
  std::istringstream in(meta);
  std::string line;
  while (std::getline(in, line)) {
    // The "=" must follow the name directly, so "transaction" does not match a "transaction-name="
    // line. The first match wins, and a missing name gives the same empty result as an empty
    // value.
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
  }
  return {};
}

std::int64_t NumberOf(const std::string& text) {
  // Only digits pass, so -1 can only mean a missing or malformed number. Eighteen digits always
  // fit in 64 bits, which keeps stoll from throwing.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 18) {
    return -1;
  }
  return std::stoll(text);
}

}  // namespace

std::string HexDigest(const std::uint8_t* digest16) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // High half first: the byte 0xA7 gives "a7".
    out += kHex[digest16[i] >> 4];
    out += kHex[digest16[i] & 15];
  }
  return out;
}

// The claim holds only a reference to the store, so the store must outlive it.
UploadStore::Claim::~Claim() { store_.Release(protocol_); }

bool UploadStore::Create(const UploadInfo& info, std::string* error) {
  const std::string folder = FolderOf(info.protocol);
  if (!MakeFolders(folder)) {
    if (error) *error = "cannot create " + folder;
    return false;
  }
  std::string meta;
  meta += "protocol=" + info.protocol + "\n";
  meta += "operator=" + info.operator_key + "\n";
  meta += "institution=" + info.institution + "\n";
  meta += "transaction=" + std::to_string(info.transaction) + "\n";
  meta += "transaction-name=" + info.transaction_name + "\n";
  meta += "document=" + info.document + "\n";
  meta += "name=" + info.file_name + "\n";
  meta += "cnpj-base=" + info.cnpj_base + "\n";
  meta += "prepared=" + info.prepared + "\n";
  meta += "observation=" + info.observation + "\n";
  meta += "other-operator=" + info.other_operator + "\n";
  meta += "referenced=" + info.referenced + "\n";
  meta += "volumes=" + std::to_string(info.volume_count) + "\n";
  meta += "input-size=" + std::to_string(info.input_size) + "\n";
  meta += "payload-total=" + std::to_string(info.payload_total) + "\n";
  meta += std::string("compressed=") + (info.compressed ? "1" : "0") + "\n";
  meta += "extra=" + info.extra_text + "\n";
  meta += "started=" + LocalStamp() + "\n";
  // Find goes by the meta file alone, so the protocol number is known only once this write
  // succeeds. No progress record is made here: Joined reads its absence as no volumes yet.
  return platform::ReplaceFile(folder + kMeta, meta, 0644, error);
}

std::optional<UploadRecord> UploadStore::Find(const std::string& protocol) const {
  const auto meta = ReadWholeFile(FolderOf(protocol) + kMeta);
  if (!meta) return std::nullopt;
  UploadRecord record;
  record.operator_key = ValueOf(*meta, "operator");
  // A missing or malformed count becomes -1, which matches no volume count a session accepts, so
  // later volumes are refused.
  record.volume_count = static_cast<int>(NumberOf(ValueOf(*meta, "volumes")));
  record.input_size = NumberOf(ValueOf(*meta, "input-size"));
  return record;
}

std::unique_ptr<UploadStore::Claim> UploadStore::ClaimFile(const std::string& protocol,
                                                           int wait_ms) {
  std::unique_lock lock(mutex_);
  // The condition is tested before any sleep, so a free file is claimed at once even with a wait
  // of 0. The lock is held again on return, so no other session can get in between this test and
  // the insert below.
  if (!released_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                          [&]() { return claimed_.count(protocol) == 0; })) {
    return nullptr;
  }
  claimed_.insert(protocol);
  return std::make_unique<Claim>(*this, protocol);
}

void UploadStore::Release(const std::string& protocol) {
  {
    // The inner scope drops the lock before the notification, so woken sessions don't run straight
    // into it.
    std::lock_guard lock(mutex_);
    claimed_.erase(protocol);
  }
  // Sessions waiting for different files share this one condition variable. Waking a single one
  // could pick a session whose file is still claimed, while the one that could go on sleeps until
  // its timeout.
  released_.notify_all();
}

std::vector<JoinedVolume> UploadStore::Joined(const std::string& protocol) const {
  std::vector<JoinedVolume> joined;
  const auto text = ReadWholeFile(FolderOf(protocol) + kProgress);
  if (!text) return joined;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    JoinedVolume v;
    char digest[33] = {};
    long long end = 0;
    // %d reads "0010" as ten despite the leading zeros, and %32s leaves the last byte of the
    // buffer for the terminator. Numbers must run on from 1: after "0001", a line "0003" fails
    // because 2 is expected, and the whole list is dropped.
    if (std::sscanf(line.c_str(), "%d %lld %32s", &v.volume, &end, digest) != 3 ||
        v.volume != static_cast<int>(joined.size()) + 1 || end < 0) {
      return {};  // a list that is not 1, 2, 3, ... is worth nothing
    }
    v.end = end;
    v.digest = digest;
    joined.push_back(v);
  }
  return joined;
}

// More than a lookup: for a complete file it takes the completion back, so that the last volume
// can be joined again in data.part. Call it with the file claimed and only when a volume is about
// to be written.
std::string UploadStore::JoinedPath(const std::string& protocol) {
  const std::string folder = FolderOf(protocol);
  const std::string part = folder + kJoinedPart;
  std::error_code ec;
  if (fs::exists(folder + kComplete, ec)) {
    // Nothing may look complete while a volume of it is being received again.
    fs::remove(folder + kComplete, ec);
    fs::rename(folder + kJoined, part, ec);
  }
  return part;
}

std::string UploadStore::SpoolPath(const std::string& protocol, std::uint64_t session) const {
  // The session number keeps two sessions from spooling into the same archive.
  return FolderOf(protocol) + "/archive.part." + std::to_string(session);
}

bool UploadStore::RecordVolume(const std::string& protocol, const JoinedVolume& joined,
                               std::string* error) {
  std::string text;
  for (const JoinedVolume& v : Joined(protocol)) {
    // Stops at the volume being recorded, so its old line and any after it are dropped. With 1, 2
    // and 3 listed, recording 3 again keeps 1 and 2 and then adds the new 3.
    if (v.volume >= joined.volume) break;
    char line[96];
    std::snprintf(line, sizeof line, "%04d %lld %s\n", v.volume, static_cast<long long>(v.end),
                  v.digest.c_str());
    text += line;
  }
  char line[96];
  std::snprintf(line, sizeof line, "%04d %lld %s\n", joined.volume,
                static_cast<long long>(joined.end), joined.digest.c_str());
  text += line;
  // The list is replaced rather than appended to, since a volume joined again has to displace its
  // earlier line.
  return platform::ReplaceFile(FolderOf(protocol) + kProgress, text, 0644, error);
}

bool UploadStore::Complete(const std::string& protocol, std::int64_t size, std::string* error) {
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
    // Facts of an earlier completion are left out before new ones are added. Otherwise they would
    // pile up, and ValueOf, which takes the first match, would return the old ones.
    if (!IsCompletionLine(line)) facts += line + "\n";
  }
  std::string digests;
  // The digests come from the progress record, so the last volume must go through RecordVolume
  // before this runs, as CommitVolume does.
  for (const JoinedVolume& v : Joined(protocol)) {
    digests += (digests.empty() ? "" : ",") + v.digest;
  }
  facts += "size=" + std::to_string(size) + "\n";
  facts += "digests=" + digests + "\n";
  facts += "received=" + LocalStamp() + "\n";
  if (!platform::ReplaceFile(folder + kMeta, facts, 0644, error)) return false;
  // Both names are in the same folder, so this is a plain rename that replaces any earlier data
  // file without copying bytes.
  if (::rename((folder + kJoinedPart).c_str(), (folder + kJoined).c_str()) != 0) {
    if (error) *error = "cannot name " + folder + kJoined;
    return false;
  }
  // Written last, so the mark never appears before the facts and the final name are in place.
  // JoinedPath relies on it to tell that the bytes are under the final name.
  return platform::ReplaceFile(folder + kComplete, "\n", 0644, error);
}

}  // namespace vxfer::server
