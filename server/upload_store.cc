// The store of received files and the receiving of one volume.
#include "upload_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "server_codes.h"
#include "state_folder.h"

namespace vxfer::server {

namespace fs = std::filesystem;

bool UploadStore::Create(const UploadInfo& info, std::string* error) {
  std::lock_guard lock(mutex_);
  const std::string folder = folder_ + "/" + info.protocol;
  if (!MakeFolders(folder)) {
    if (error) *error = "cannot create " + folder;
    return false;
  }
  std::string meta;
  meta += "operator=" + info.operator_key + "\n";
  meta += "transaction=" + std::to_string(info.transaction) + "\n";
  meta += "document=" + info.document + "\n";
  meta += "name=" + info.file_name + "\n";
  meta += "volumes=" + std::to_string(info.volume_count) + "\n";
  meta += "input-size=" + std::to_string(info.input_size) + "\n";
  meta += "payload-total=" + std::to_string(info.payload_total) + "\n";
  meta += "extra=" + info.extra_text + "\n";
  return WriteFileAtomically(folder + "/meta", meta, 0644, error);
}

bool UploadStore::Exists(const std::string& protocol) const {
  std::error_code ec;
  return fs::exists(folder_ + "/" + protocol + "/meta", ec);
}

std::string UploadStore::VolumePath(const std::string& protocol, int volume) const {
  char name[32];
  std::snprintf(name, sizeof name, "/volume.%04d", volume);
  return folder_ + "/" + protocol + name;
}

std::string UploadStore::PartPath(const std::string& protocol, int volume,
                                  std::uint64_t session) const {
  return VolumePath(protocol, volume) + ".part." + std::to_string(session);
}

bool UploadStore::Commit(const std::string& part_path, const std::string& protocol, int volume,
                         int volume_count, std::string* error) {
  std::lock_guard lock(mutex_);
  const std::string path = VolumePath(protocol, volume);
  if (::rename(part_path.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot name " + path + ": " + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  for (int v = 1; v <= volume_count; ++v) {
    if (!fs::exists(VolumePath(protocol, v), ec)) return true;
  }
  return WriteFileAtomically(folder_ + "/" + protocol + "/complete", "\n", 0644, error);
}

VolumeReceiver::VolumeReceiver(std::string part_path, std::int64_t expected_size,
                               const std::array<std::uint8_t, 16>& key,
                               const std::array<std::uint8_t, 16>& digest)
    : part_path_(std::move(part_path)), expected_(expected_size), key_(key), digest_(digest) {}

VolumeReceiver::~VolumeReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

bool VolumeReceiver::Open(std::string* error) {
  fd_ = ::open(part_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    if (error) *error = "cannot create " + part_path_ + ": " + std::strerror(errno);
    return false;
  }
  CipherStart(crypto_, 2, key_.data(), kDecrypt);
  DigestStart(crypto_, 1);
  return true;
}

int VolumeReceiver::Add(char* data, std::size_t length) {
  if (received_ + static_cast<std::int64_t>(length) > expected_) return kResultSizeMismatch;
  CipherApply(crypto_, data, data, length);
  DigestAdd(crypto_, data, length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd_, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kResultStorageFailed;
    done += static_cast<std::size_t>(n);
  }
  received_ += static_cast<std::int64_t>(length);
  return kResultAccepted;
}

int VolumeReceiver::Finish() {
  CipherEnd(crypto_);
  std::array<std::uint8_t, 16> actual{};
  DigestEnd(crypto_, actual.data());
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  int result = kResultAccepted;
  if (received_ != expected_) {
    result = kResultSizeMismatch;
  } else if (actual != digest_) {
    result = kResultDigestMismatch;
  } else if (!closed) {
    result = kResultStorageFailed;
  }
  if (result != kResultAccepted) Discard();
  return result;
}

void VolumeReceiver::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  ::unlink(part_path_.c_str());
}

}  // namespace vxfer::server
