// The operators the server knows: who may log on, with which password hash, rights and password
// expiry. Kept in the state folder's operators file (one line per operator, written atomically,
// re-read when another process changes it), with an in-memory cache of verified logons so that
// a send of many volumes (one logon per session) does not pay the slow hash each time.
//
// Every change is a read-modify-write of the whole file under the lock "operators.lock", shared
// by the server and the operator command, so that no change undoes another. Logons are recorded
// in a file of their own ("logons", beside it): a logon never rewrites the operators file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxfer::server {

// Rights bits of an operator.
inline constexpr int kRightSend = 1;     // transactions 1 to 30
inline constexpr int kRightReceive = 2;  // transactions 31 to 61 (receptions, verification)
inline constexpr int kDefaultRights = kRightSend | kRightReceive;

struct OperatorRecord {
  std::string institution;  // 5 characters
  std::string dependency;   // up to 4 characters, may be empty
  std::string name;         // the operator part, up to 10 characters
  int rights = kDefaultRights;
  std::string expires;             // password expiry date, yyyymmdd
  std::string transactions = "*";  // authorized mainframe transactions: "*" or NAME,NAME,...
  std::string last_logon;          // yyyymmddhhmmss of the last logon, empty when none
  std::string password_hash;       // see password_hash.h

  // "INSTITUTION/DEPENDENCY/NAME", the key of the record.
  std::string Key() const;
};

// The key of an operator identification in its 20-character form (institution 5, dependency 4,
// blank, operator 10), blanks dropped.
std::string KeyOfId20(std::string_view id20);
// The record's fields taken from a 20-character identification.
OperatorRecord RecordOfId20(std::string_view id20);

// kStateUnreadable: the operators file is there but cannot be read (unreadable_reason() says
// why); nobody is known or unknown until it can be read again.
enum class LogonCheck { kOk, kUnknownOperator, kWrongPassword, kExpired, kStateUnreadable };

class OperatorStore {
 public:
  explicit OperatorStore(std::string path) : path_(std::move(path)) {}

  // Reads the file (a missing file is an empty store). False with a reason when it is malformed
  // or cannot be read.
  [[nodiscard]] bool Load(std::string* error);
  // Why the operators file could not be read at its last reading; empty when it was read.
  std::string unreadable_reason();

  // The operator's record, reloading the file first when it changed on disk.
  std::optional<OperatorRecord> Find(std::string_view id20);

  // Checks an operator and password (blank-filled 8 bytes or the typed text; trailing blanks do
  // not count). today is yyyymmdd: a password whose expiry date is before it has expired.
  // *record receives the operator's record when it is known.
  LogonCheck CheckLogon(std::string_view id20, std::string_view password, std::string_view today,
                        OperatorRecord* record);

  // Adds or replaces the record with the same key and writes the file.
  [[nodiscard]] bool Put(const OperatorRecord& record, std::string* error);
  // Changes the record of key (a new one, made by `fresh`, when there is none and fresh is
  // given) as the file stands under the lock, and writes the file. `change` may refuse with
  // false and a reason. False with a reason when the operator is unknown or on failure.
  using Change = std::function<bool(OperatorRecord& record, bool existed, std::string* error)>;
  [[nodiscard]] bool Modify(const std::string& key, const std::function<OperatorRecord()>& fresh,
                            const Change& change, std::string* error);
  // Sets a new password hash and expiry date; false when the operator is unknown or the file
  // cannot be written.
  [[nodiscard]] bool ChangePassword(std::string_view id20, std::string_view new_password,
                                    std::string_view expires, std::string* error);
  // Records the time of a successful logon (in the logons file).
  [[nodiscard]] bool RecordLogon(std::string_view id20, std::string_view stamp, std::string* error);

 private:
  struct FileStamp {
    std::int64_t mtime_ns = -1;
    std::int64_t size = -1;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
  };
  using Fingerprint = std::array<std::uint8_t, 32>;

  FileStamp StampOnDisk() const;
  [[nodiscard]] bool LoadLocked(std::string* error);
  void RefreshLocked();
  [[nodiscard]] bool SaveLocked(std::string* error);
  std::string LockPath() const;
  std::string LogonsPath() const;
  // The last logon recorded for the key, or the operators file's own value.
  std::string LastLogonOf(const OperatorRecord& record) const;
  OperatorRecord* FindLocked(const std::string& key);
  static Fingerprint FingerprintOf(const std::string& stored_hash, std::string_view password);

  std::mutex mutex_;
  std::string path_;
  std::vector<OperatorRecord> records_;
  FileStamp loaded_;
  std::string unreadable_;  // the reason of the last failed reading, empty after a good one
  // Verified logons: key -> fingerprint of (stored hash, password). A changed hash misses.
  std::map<std::string, Fingerprint> verified_;
};

// Parses and formats the operators file.
[[nodiscard]] bool ParseOperatorsText(const std::string& text, std::vector<OperatorRecord>* records,
                                      std::string* error);
std::string FormatOperatorsText(const std::vector<OperatorRecord>& records);

}  // namespace vxfer::server
