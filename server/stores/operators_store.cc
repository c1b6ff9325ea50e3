// The operators file and logon checks.
#include "stores/operators_store.h"

#include <sys/stat.h>

#include <sstream>

#include "platform/crypto.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "stores/password_hash.h"
#include "stores/state_folder.h"
#include "util/decimal.h"
#include "util/text_field.h"

namespace vxfer::server {
namespace {

// Keeps the operators in memory, parsed from '|'-separated lines, and checks logons against them.
// Public methods take mutex_ and then work through the Locked helpers, which expect it held.
// Lookups first call RefreshLocked, which reloads the file when its stamp differs, while Modify
// rereads it under a file lock, applies one change and rewrites it whole. Last logon times sit in
// a second file, and LastLogonOf lays them over the records handed out.
constexpr char kSeparator = '|';
constexpr int kFieldCount = 8;
// The leading '#' makes ParseOperatorsText skip this line when the file is read back.
constexpr const char* kFileHeader =
    "# vxfer-server operators: institution|dependency|operator|rights|expires|transactions|"
    "last logon|password hash\n";

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(TrimRight(s));
}

std::string_view Part(std::string_view id20, std::size_t at, std::size_t width) {
  // substr throws when the start is past the end, so a short identification yields empty parts
  // instead.
  if (at >= id20.size()) return {};
  return id20.substr(at, width);
}

bool AllDigits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string OperatorRecord::Key() const { return institution + "/" + dependency + "/" + name; }

OperatorRecord RecordOfId20(std::string_view id20) {
  OperatorRecord r;
  // Column 9 is skipped as the blank between dependency and operator: "BANK1D01  OPER" gives the
  // key BANK1/D01/OPER.
  r.institution = Trimmed(Part(id20, 0, 5));
  r.dependency = Trimmed(Part(id20, 5, 4));
  r.name = Trimmed(Part(id20, 10, 10));
  return r;
}

std::string KeyOfId20(std::string_view id20) { return RecordOfId20(id20).Key(); }

// Stops at the first malformed line with the earlier records already in *records, so a caller must
// not use them after false.
bool ParseOperatorsText(const std::string& text, std::vector<OperatorRecord>* records,
                        std::string* error) {
  records->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept, including one after a final '|', so an operator with no last logon
    // still counts eight fields.
    for (;;) {
      const std::size_t bar = line.find(kSeparator, start);
      fields.push_back(
          line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    OperatorRecord r;
    bool ok = fields.size() == kFieldCount;
    if (ok) {
      r.institution = fields[0];
      r.dependency = fields[1];
      r.name = fields[2];
      // Six digits at most keep the rights within an int. The expiry is checked for its form only,
      // not as a calendar date, and the dependency may be empty.
      ok = !fields[3].empty() && fields[3].size() <= 6 && AllDigits(fields[3]) &&
           fields[4].size() == 8 && AllDigits(fields[4]) && !r.institution.empty() &&
           !r.name.empty();
      if (ok) {
        r.rights = ParseDecimal(fields[3], static_cast<int>(fields[3].size()));
        r.expires = fields[4];
        r.transactions = fields[5];
        r.last_logon = fields[6];
        r.password_hash = fields[7];
      }
    }
    if (!ok) {
      if (error) *error = "operators file line " + std::to_string(number) + " is malformed";
      return false;
    }
    records->push_back(std::move(r));
  }
  return true;
}

std::string FormatOperatorsText(const std::vector<OperatorRecord>& records) {
  std::string text = kFileHeader;
  for (const auto& r : records) {
    text += r.institution + kSeparator + r.dependency + kSeparator + r.name + kSeparator +
            std::to_string(r.rights) + kSeparator + r.expires + kSeparator + r.transactions +
            kSeparator + r.last_logon + kSeparator + r.password_hash + "\n";
  }
  return text;
}

OperatorStore::FileStamp OperatorStore::StampOnDisk() const {
  struct stat st {};
  // A file that cannot be examined gets the default stamp (-1, -1, 0), the value loaded_ also
  // starts with.
  if (::stat(path_.c_str(), &st) != 0) return FileStamp{};
  return FileStamp{
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
      static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

bool OperatorStore::Load(std::string* error) {
  std::lock_guard lock(mutex_);
  return LoadLocked(error);
}

bool OperatorStore::LoadLocked(std::string* error) {
  // The stamp is taken before the reading: if the file is replaced in between, the older stamp no
  // longer matches and the next refresh reads again.
  const FileStamp stamp = StampOnDisk();
  std::string unreadable;
  const auto text = ReadStateFile(path_, &unreadable);
  if (!unreadable.empty()) {
    // Never an empty store: a change written now would drop every operator of the file.
    unreadable_ = unreadable;
    if (error) *error = unreadable;
    return false;
  }
  unreadable_.clear();
  std::vector<OperatorRecord> records;
  // Parsing goes into a local list, so a malformed file leaves both records_ and loaded_ as they
  // were. A missing file gives no text and empties the store.
  if (text && !ParseOperatorsText(*text, &records, error)) return false;
  records_ = std::move(records);
  loaded_ = stamp;
  return true;
}

std::string OperatorStore::unreadable_reason() {
  std::lock_guard lock(mutex_);
  return unreadable_;
}

void OperatorStore::RefreshLocked() {
  // Another process (the operator command) may have rewritten the file; one that could not be
  // read is tried again at every look.
  if (StampOnDisk() == loaded_ && unreadable_.empty()) return;
  std::string ignored;
  // A malformed file keeps the records already known.
  static_cast<void>(LoadLocked(&ignored));
}

std::string OperatorStore::LockPath() const { return path_ + ".lock"; }

std::string OperatorStore::LogonsPath() const {
  // The logons file sits beside the operators file: "state/operators" gives "state/logons", and a
  // path without a slash gives "logons".
  const std::size_t slash = path_.rfind('/');
  return (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + "logons";
}

std::string OperatorStore::LastLogonOf(const OperatorRecord& record) const {
  const auto text = ReadWholeFile(LogonsPath());
  if (!text) return record.last_logon;
  // The separator ends the prefix, so operator OP does not match the line of OP2.
  const std::string prefix = record.Key() + kSeparator;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return record.last_logon;
}

bool OperatorStore::SaveLocked(std::string* error) {
  if (!platform::ReplaceFile(path_, FormatOperatorsText(records_), 0600, error)) return false;
  // Taking the stamp of our own write spares the next RefreshLocked a needless reload.
  loaded_ = StampOnDisk();
  return true;
}

// The pointer leads into records_: it holds only while mutex_ is held and until the list is
// reloaded or grows.
OperatorRecord* OperatorStore::FindLocked(const std::string& key) {
  for (auto& r : records_) {
    if (r.Key() == key) return &r;
  }
  return nullptr;
}

std::optional<OperatorRecord> OperatorStore::Find(std::string_view id20) {
  std::lock_guard lock(mutex_);
  RefreshLocked();
  const OperatorRecord* r = FindLocked(KeyOfId20(id20));
  if (r == nullptr) return std::nullopt;
  OperatorRecord found = *r;
  found.last_logon = LastLogonOf(found);
  return found;
}

OperatorStore::Fingerprint OperatorStore::FingerprintOf(const std::string& stored_hash,
                                                        std::string_view password) {
  const std::string material = stored_hash + '\n' + std::string(password);
  return platform::Sha256Of(material.data(), material.size());
}

// The checks run in a fixed order: unreadable file, unknown operator, password, expiry. *record is
// filled before the password is checked, so it is also set for kWrongPassword and kExpired.
LogonCheck OperatorStore::CheckLogon(std::string_view id20, std::string_view password,
                                     std::string_view today, OperatorRecord* record) {
  const std::string key = KeyOfId20(id20);
  // ChangePassword trims the same way before hashing, so a blank-filled password and the typed one
  // agree.
  const std::string typed(TrimRight(password));
  OperatorRecord found;
  bool cached = false;
  {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    if (!unreadable_.empty()) return LogonCheck::kStateUnreadable;
    const OperatorRecord* r = FindLocked(key);
    if (r == nullptr) return LogonCheck::kUnknownOperator;
    found = *r;
    found.last_logon = LastLogonOf(found);
    const auto it = verified_.find(key);
    cached = it != verified_.end() && it->second == FingerprintOf(found.password_hash, typed);
  }
  if (record != nullptr) *record = found;
  // The slow hash runs outside the lock, so that logons of other sessions go on meanwhile.
  if (!cached) {
    if (!VerifyPassword(found.password_hash, typed)) return LogonCheck::kWrongPassword;
    std::lock_guard lock(mutex_);
    // The fingerprint is built from the hash that was verified. If the password was changed
    // meanwhile, the entry does not match the new hash and the next logon verifies again.
    verified_[key] = FingerprintOf(found.password_hash, typed);
  }
  // Text order is date order for yyyymmdd: an expiry of 20240630 still passes on that day and
  // fails on 20240701.
  if (found.expires < today) return LogonCheck::kExpired;
  return LogonCheck::kOk;
}

// Takes mutex_ first and the file lock second, and keeps both until the file is written. The
// callbacks run under both, so they must not call back into this store's locking methods.
bool OperatorStore::Modify(const std::string& key, const std::function<OperatorRecord()>& fresh,
                           const Change& change, std::string* error) {
  std::lock_guard lock(mutex_);
  const platform::ExclusiveFileLock file_lock(LockPath(), error);
  if (!file_lock.held()) return false;
  // Under the lock the file is read as it stands, whatever the stamp says: another process may
  // have written it within the same tick of the clock.
  if (!LoadLocked(error)) return false;
  OperatorRecord* r = FindLocked(key);
  const bool existed = r != nullptr;
  if (!existed) {
    if (!fresh) {
      if (error) *error = "unknown operator";
      return false;
    }
    records_.push_back(fresh());
    // The pointer is taken after push_back, which may move the records.
    r = &records_.back();
  }
  if (!change(*r, existed, error)) {
    static_cast<void>(LoadLocked(nullptr));  // the change is dropped: back to the file
    return false;
  }
  // The next logon of this operator goes through VerifyPassword again, whichever field was
  // changed.
  verified_.erase(r->Key());
  return SaveLocked(error);
}

bool OperatorStore::Put(const OperatorRecord& record, std::string* error) {
  return Modify(
      record.Key(), [&record]() { return record; },
      [&record](OperatorRecord& r, bool, std::string*) {
        // This overwrites an existing record whole; for a new one it merely repeats what `fresh`
        // supplied.
        r = record;
        return true;
      },
      error);
}

bool OperatorStore::ChangePassword(std::string_view id20, std::string_view new_password,
                                   std::string_view expires, std::string* error) {
  // Hashing comes before Modify, so the slow step holds up neither the mutex nor the file lock.
  const std::string hash = HashPassword(TrimRight(new_password));
  if (hash.empty()) {
    if (error) *error = "password hash failed";
    return false;
  }
  return Modify(
      KeyOfId20(id20), nullptr,
      [&](OperatorRecord& r, bool, std::string*) {
        r.password_hash = hash;
        r.expires = std::string(expires);
        return true;
      },
      error);
}

bool OperatorStore::RecordLogon(std::string_view id20, std::string_view stamp, std::string* error) {
  std::lock_guard lock(mutex_);
  RefreshLocked();
  const OperatorRecord* r = FindLocked(KeyOfId20(id20));
  if (r == nullptr) {
    if (error) *error = "unknown operator";
    return false;
  }
  const std::string key = r->Key();
  // This lock is separate from the operators file's lock, so recording a logon does not wait for
  // another process changing operators.
  const platform::ExclusiveFileLock file_lock(LogonsPath() + ".lock", error);
  if (!file_lock.held()) return false;
  std::string text;
  std::string unreadable;
  const auto old = ReadStateFile(LogonsPath(), &unreadable);
  if (!unreadable.empty()) {
    // Rewriting it from nothing would drop every other operator's last logon.
    if (error) *error = unreadable;
    return false;
  }
  if (old) {
    std::istringstream in(*old);
    std::string line;
    while (std::getline(in, line)) {
      // The operator's old line is left out and the new one added at the end. LastLogonOf takes
      // the first match, so a stale line kept here would hide the new stamp.
      if (!line.empty() && line.rfind(key + kSeparator, 0) != 0) text += line + "\n";
    }
  }
  text += key + kSeparator + std::string(stamp) + "\n";
  return platform::ReplaceFile(LogonsPath(), text, 0600, error);
}

}  // namespace vxfer::server
