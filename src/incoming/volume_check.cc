// The check of a received volume's file.
#include "incoming/volume_check.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"
#include "run/run_context.h"
#include "run/volume_files.h"

namespace vxfer {

// Tells whether volume files on disk still hold what was recorded when they arrived.
// FirstUnsoundVolume walks the record from volume 1, feeds each file piece by piece through Add
// into a fresh VolumeCheck, and lets Matches compare byte count and digest. The first failure ends
// the walk, so later volumes are not read.
void VolumeCheck::Add(const char* data, std::size_t n) {
  sha_.Add(data, n);
  size_ += static_cast<std::int64_t>(n);
}

bool VolumeCheck::Matches(const ReceivedVolume& expected) {
  std::uint8_t digest[32];
  sha_.End(digest);
  // Only the leading bytes of the 32-byte digest are compared, as many as the record keeps.
  return size_ == expected.size &&
         std::memcmp(digest, expected.digest.data(), expected.digest.size()) == 0;
}

int FirstUnsoundVolume(const RunContext& ctx, std::span<char> buffer) {
  const std::vector<ReceivedVolume>& volumes = ctx.transfer.reception.volumes;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const int volume = static_cast<int>(i) + 1;
    const std::string path = VolumeFilePath(ctx, volume);
    platform::UniqueFd in = platform::OpenWorkFileForReading(path.c_str());
    if (!in.valid()) return volume;
    VolumeCheck check;
    ssize_t n = 0;
    // No more than one byte past the size received is read: a longer file is unsound already.
    std::int64_t left = static_cast<std::int64_t>(volumes[i].size) + 1;
    while (left > 0 &&
           (n = platform::ReadFull(in.get(), buffer.data(),
                                   static_cast<std::size_t>(std::min<std::int64_t>(
                                       left, static_cast<std::int64_t>(buffer.size()))))) > 0) {
      check.Add(buffer.data(), static_cast<std::size_t>(n));
      left -= n;
    }
    // A read error counts as unsound, like a mismatch. For a recorded size of 1000, a 1500-byte
    // file stops at 1001 bytes and fails on size.
    if (n < 0 || !check.Matches(volumes[i])) return volume;
  }
  // Three sound volumes give 4; an empty record gives 1.
  return static_cast<int>(volumes.size()) + 1;
}

}  // namespace vxfer
