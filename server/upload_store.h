// Files sent to the server: each under received/<PROTOCOL>/ with a "name=value" meta file and
// one decrypted volume file per volume (volume.NNNN, the payload as the client compressed it).
// A volume being received is written aside (volume.NNNN.part.<session>) with its size and digest
// checked before it takes its name; "complete" appears when every volume has arrived.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/crypto_interface.h"

namespace vxfer::server {

struct UploadInfo {
  std::string protocol;      // 8 digits
  std::string operator_key;  // INSTITUTION/DEPENDENCY/OPERATOR
  int transaction = 0;
  std::string document;
  std::string file_name;  // as the volume header names it
  int volume_count = 1;
  std::int64_t input_size = 0;
  std::int64_t payload_total = 0;
  std::string extra_text;  // the decrypted extra text of the request, "*" when none
};

class UploadStore {
 public:
  explicit UploadStore(std::string folder) : folder_(std::move(folder)) {}

  // Creates the file's folder and meta file. False with a reason on failure.
  bool Create(const UploadInfo& info, std::string* error);
  // True when a file with this protocol number has been started.
  bool Exists(const std::string& protocol) const;
  std::string VolumePath(const std::string& protocol, int volume) const;
  // Where a session writes a volume while it arrives (one name per session, so that two
  // sessions sending the same volume never write into one file).
  std::string PartPath(const std::string& protocol, int volume, std::uint64_t session) const;
  // Gives the received part its volume name; writes "complete" once volumes 1..count exist.
  bool Commit(const std::string& part_path, const std::string& protocol, int volume,
              int volume_count, std::string* error);

 private:
  std::string folder_;
  std::mutex mutex_;
};

// One volume arriving block by block: each block is decrypted with the volume's key, added to
// the digest and appended to the part file.
class VolumeReceiver {
 public:
  VolumeReceiver(std::string part_path, std::int64_t expected_size,
                 const std::array<std::uint8_t, 16>& key,
                 const std::array<std::uint8_t, 16>& digest);
  ~VolumeReceiver();
  VolumeReceiver(const VolumeReceiver&) = delete;
  VolumeReceiver& operator=(const VolumeReceiver&) = delete;

  bool Open(std::string* error);
  // Takes one block (decrypted in place): 0, or the result code that ends the session.
  int Add(char* data, std::size_t length);
  // After the last block: 0 when the size and the digest match, else the result code. The part
  // file stays for Commit on success and is removed otherwise.
  int Finish();
  // Removes the part file (an abandoned or failed transfer).
  void Discard();
  std::int64_t received() const { return received_; }

 private:
  std::string part_path_;
  std::int64_t expected_;
  std::array<std::uint8_t, 16> key_;
  std::array<std::uint8_t, 16> digest_;
  CryptoState crypto_;
  int fd_ = -1;
  std::int64_t received_ = 0;
};

}  // namespace vxfer::server
