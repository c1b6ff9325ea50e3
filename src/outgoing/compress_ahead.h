// The compression of the next volume of a split while the current one is compressed and sealed:
// the two volumes take the two cores. Each volume is still one frame of its own bytes, made by
// the same compressor with the same pieces, so its payload is byte for byte the one the sealing
// would have made itself; the sealing then only digests, encrypts and writes it. The frame waits
// in a file without a name beside the volume files, which vanishes with the program; where no
// such file can be made, or anything fails, the sealing compresses the volume itself.
#pragma once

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
  // original: the file being split (opened on its own); folder: where the frame waits.
  CompressAhead(std::string original, std::string folder, int level);
  // Waits for a compression under way; its frame is dropped.
  ~CompressAhead();
  CompressAhead(const CompressAhead&) = delete;
  CompressAhead& operator=(const CompressAhead&) = delete;

  // Starts compressing `length` bytes of the original from `offset` on as volume `volume`, in a
  // thread of its own. One volume at a time: one still under way is waited for and dropped.
  void Start(int volume, std::int64_t offset, std::int64_t length);
  // Waits for volume `volume` and hands over its frame. False when that volume was not started
  // or could not be compressed: the caller compresses it itself.
  [[nodiscard]] bool Take(int volume, PrecompressedVolume* out);

 private:
  void Run(std::int64_t offset, std::int64_t length);
  void Join();

  const std::string original_;
  const std::string folder_;
  const int level_;
  std::vector<char> buffer_;  // the compressor's working memory, used by the thread only
  std::thread thread_;
  int volume_ = 0;  // the volume started last (0: none)
  bool ok_ = false;
  PrecompressedVolume done_;
};

}  // namespace vxfer
