// The compression of the volumes of a split ahead of their sealing, two at a time on the two
// cores, while the run copies and seals the volumes before them. Each volume is still one frame
// of its own bytes, made by the same compressor with the same pieces, so its payload is byte for
// byte the one the sealing would have made itself; the sealing then only digests, encrypts and
// writes it. A frame waits in a file without a name beside the volume files, which vanishes with
// the program; where no such file can be made, or anything fails, the sealing compresses the
// volume itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"

namespace vxfer {

// A volume's payload compressed ahead of its sealing.
struct PrecompressedVolume {
  platform::UniqueFd frame;     // the frame, read from its start
  std::int64_t size = 0;        // the frame's bytes
  std::int64_t plain_size = 0;  // the bytes of the volume it was made from
};

class CompressAhead {
 public:
  // Volumes compressed at once, one thread each.
  static constexpr std::size_t kAtOnce = 2;

  // original: the file being split (opened on its own); folder: where the frames wait.
  CompressAhead(std::string original, std::string folder, int level);
  // Waits for the compressions under way; their frames are dropped.
  ~CompressAhead();
  CompressAhead(const CompressAhead&) = delete;
  CompressAhead& operator=(const CompressAhead&) = delete;

  // Starts compressing `length` bytes of the original from `offset` on as volume `volume`, in a
  // thread of its own, when fewer than kAtOnce volumes are started and not yet taken; otherwise
  // the volume is not started (its sealing compresses it).
  void Start(int volume, std::int64_t offset, std::int64_t length);
  // Waits for volume `volume` and hands over its frame. False when that volume was not started
  // or could not be compressed: the caller compresses it itself.
  [[nodiscard]] bool Take(int volume, PrecompressedVolume* out);

 private:
  struct Job {
    int volume = 0;  // 0: free
    bool ok = false;
    PrecompressedVolume done;
    std::vector<char> buffer;  // the compressor's working memory, used by the thread only
    std::thread thread;
  };
  void Run(Job& job, std::int64_t offset, std::int64_t length) const;

  const std::string original_;
  const std::string folder_;
  const int level_;
  std::array<Job, kAtOnce> jobs_;
};

}  // namespace vxfer
