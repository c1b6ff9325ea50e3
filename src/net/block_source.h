// Where a sending session's blocks come from: the sealed volume of the current volume, provided
// by the layer that made it.
#pragma once

#include <cstdint>
#include <vector>

#include "wire/record_format.h"

namespace vxfer {

class BlockSource {
 public:
  virtual ~BlockSource() = default;

  // Opens the volume: its plain header into `volume_header`, its sealed header (the
  // fmt::kVolSealedHeader.width bytes the identification carries) into `sealed_header`, and the
  // size of the whole volume into *volume_size. 0, or the code2 of the volume-file failure.
  [[nodiscard]] virtual int Open(fmt::Record& volume_header, char* sealed_header,
                                 std::int64_t* volume_size) = 0;

  // The volume's next block, into `buffer` at offset fmt::kHeaderSize (the buffer may be swapped
  // for one that holds it). `left` bytes of data remain and a block is at most `block` bytes; both
  // are read only at the first call. The count, 0 when the data ended early, or -1 with *error.
  [[nodiscard]] virtual std::int64_t Next(std::vector<char>& buffer, std::int64_t left,
                                          std::size_t block, int* error) = 0;

  // The volume has been read (or the session ends): its file is released.
  virtual void Close() = 0;
};

}  // namespace vxfer
