// Where a receiving session's blocks go: the reception of the layer above, which stores, checks
// and restores the volume.
#pragma once

#include <cstdint>
#include <vector>

#include "wire/record_format.h"

namespace vxfer {

// The volume the server's reply announced.
struct AnnouncedVolume {
  const fmt::Record& volume_header;  // as the reply made it: the cipher key and the digest
  int volume = 1;
  int volume_count = 1;
  int block_size = 0;
  std::int32_t data_size = 0;
};

// The code and code2 of the EndRequest that ends a volume (code 0: the volume is complete).
struct VolumeEnd {
  int code = 0;
  int code2 = 0;
};

class BlockSink {
 public:
  virtual ~BlockSink() = default;

  // Makes the volume's file and starts opening its blocks. 0, or the errno value.
  [[nodiscard]] virtual int BeginVolume(const AnnouncedVolume& volume) = 0;

  // The errno value of a block stored earlier whose writing failed since, or 0.
  [[nodiscard]] virtual int PendingFailure() = 0;

  // One block of `size` bytes at offset fmt::kHeaderSize of `buffer` (which may be swapped for
  // another of the same size); `last` when it completes the volume, and then every block is
  // written before it returns. 0, or the errno value of a failed write.
  [[nodiscard]] virtual int Store(std::vector<char>& buffer, std::size_t size, bool last) = 0;

  // Every block is in: closes, checks and restores the volume. What the EndRequest says.
  [[nodiscard]] virtual VolumeEnd FinishVolume() = 0;
};

}  // namespace vxfer
