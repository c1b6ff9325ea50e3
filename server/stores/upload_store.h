// Files sent to the server, each under received/<PROTOCOL>/ (owner-only):
//   meta          "name=value" lines: the facts of the file (written when its first volume
//                 starts, completed with the joined size, digests and time at the end);
//   progress      one line per volume accepted so far: "NNNN END-OFFSET DIGEST" (the volume's
//                 number, where its restored bytes end in the joined file, its checked digest),
//                 and a last line "side" while a rewritten volume's side file replaces data.part;
//   data.part     the joined file while volumes arrive;
//   data.side     a rewrite of the last accepted volume (a copy of the bytes before it, then the
//                 volume), which replaces the joined file only once it has passed every check;
//   data          the joined file, the original bytes, once every volume has arrived;
//   complete      written last, when `data` and the completed `meta` are in place.
//
// The progress record is the truth, and each change to it is one atomic step (the record
// replaced whole, after the bytes it speaks of are on the disk): a volume is accepted when it is
// in the record, and a file whose record holds all its volumes is complete. Whatever a crash
// interrupts after that step (the completion facts, the final name, the complete mark, putting a
// side file in place) is finished by Recover before the file is used again. A new volume is
// written only past the accepted bytes, and an accepted volume is never rewritten in place.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vxfer::server {

// What the first volume of a send tells about the file.
struct UploadInfo {
  std::string protocol;      // 8 digits
  std::string operator_key;  // INSTITUTION/DEPENDENCY/OPERATOR of the session
  std::string institution;
  int transaction = 0;
  std::string transaction_name;  // request offset 26 of the first volume
  std::string document;          // volume header offset 1
  std::string file_name;         // as the volume header names it (offset 68)
  std::string cnpj_base;         // volume header offset 26
  std::string prepared;          // preparation time, yyyymmddhhmm (volume header offset 56)
  std::string observation;       // request offset 56, trailing blanks dropped
  std::string other_operator;    // request offset 36, when it names another operator
  std::string referenced;        // referenced protocol number (request offset 96)
  int volume_count = 1;
  std::int64_t input_size = 0;
  std::int64_t payload_total = 0;
  bool compressed = true;
  std::string extra_text;  // the decrypted extra text of the request, "*" when none
};

// The facts of a started file that later volumes are checked against.
struct UploadRecord {
  std::string operator_key;
  int volume_count = 0;
  std::int64_t input_size = 0;
};

// One joined volume, as the progress file lists it.
struct JoinedVolume {
  int volume = 0;
  std::int64_t end = 0;  // offset just past its bytes in the joined file
  std::string digest;    // 32 hex digits
};

class UploadStore {
 public:
  explicit UploadStore(std::string folder) : folder_(std::move(folder)) {}

  // While held, no other session works on the file's volumes.
  class Claim {
   public:
    Claim(UploadStore& store, std::string protocol)
        : store_(store), protocol_(std::move(protocol)) {}
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

   private:
    UploadStore& store_;
    std::string protocol_;
  };

  // Creates the file's folder and its first meta file. False with a reason on failure.
  [[nodiscard]] bool Create(const UploadInfo& info, std::string* error);
  // The facts of a started file, or nothing when no file has this protocol number.
  std::optional<UploadRecord> Find(const std::string& protocol) const;
  // Claims the file, waiting up to wait_ms while another session holds it; null when it stays
  // held.
  std::unique_ptr<Claim> ClaimFile(const std::string& protocol, int wait_ms);

  // Called at each step of storing a volume with the step's name (the crash tests stop there).
  using StepHook = std::function<void(const char* step)>;

  // The volumes accepted so far, in order (empty when none or when the list is unreadable).
  std::vector<JoinedVolume> Joined(const std::string& protocol) const;
  // Finishes what an interruption left half done (a side file to put in place, a completion of a
  // file whose record holds all its volumes). Call with the file claimed. False with a reason.
  bool Recover(const std::string& protocol, int volume_count, std::string* error);
  bool IsComplete(const std::string& protocol) const;
  // The joined file while volumes arrive, where the next volume is appended.
  std::string PartPath(const std::string& protocol) const {
    return FolderOf(protocol) + "/data.part";
  }
  // Where a rewrite of the last accepted volume is built.
  std::string SidePath(const std::string& protocol) const {
    return FolderOf(protocol) + "/data.side";
  }
  // The joined file as it stands: data once complete, data.part before.
  std::string CurrentJoinedPath(const std::string& protocol) const;
  // Where a session keeps a volume's zip archive until it is whole.
  std::string SpoolPath(const std::string& protocol, std::uint64_t session) const;
  // Records a volume appended to data.part (its bytes already on the disk): the list keeps the
  // volumes before it and gets this one.
  [[nodiscard]] bool RecordVolume(const std::string& protocol, const JoinedVolume& joined,
                                  std::string* error, const StepHook& step = {});
  // Records a rewritten last volume whose side file is complete and on the disk, then puts the
  // side file in place of the joined file (the file counts as incomplete until Complete runs
  // again). True once the record is written, even when putting the file in place must be left
  // to Recover; false with a reason when nothing changed.
  [[nodiscard]] bool RecordSideVolume(const std::string& protocol, const JoinedVolume& joined,
                                      std::string* error, const StepHook& step = {});
  // Every volume is recorded: the meta file gets the completion facts (size, digests, time), the
  // joined file takes its final name and "complete" is written. Safe to run again.
  [[nodiscard]] bool Complete(const std::string& protocol, std::int64_t size, std::string* error,
                              const StepHook& step = {});

  std::string FolderOf(const std::string& protocol) const { return folder_ + "/" + protocol; }

 private:
  void Release(const std::string& protocol);
  bool WriteProgress(const std::string& protocol, const std::vector<JoinedVolume>& volumes,
                     bool side, std::string* error);
  bool SidePending(const std::string& protocol) const;
  // The side file takes the joined file's place, and the record drops its "side" line.
  bool ApplySide(const std::string& protocol, std::string* error, const StepHook& step);

  std::string folder_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> claimed_;
};

// The 32 hex digits of a 16-byte digest.
std::string HexDigest(const std::uint8_t* digest16);

}  // namespace vxfer::server
