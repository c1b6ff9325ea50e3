/*
 * Reads one block of a volume at a time and encrypts it in place behind room for a header.
 */
#include "protocol/block_read_ahead.h"

#include <unistd.h>

#include <algorithm>

#include "wire/record_format.h"

namespace vxfer::server {

BlockReadAhead::BlockReadAhead(int fd, const OutgoingVolume& volume, const std::uint8_t* key,
                               int block_size)
    : fd_(fd), volume_(volume), block_size_(block_size) {
  CipherStart(crypto_, 2, key, kEncrypt);
}

void BlockReadAhead::Prepare(std::int64_t at) {
  // The last block may be shorter: 2500 bytes in blocks of 1000 leave 500 at 2000.
  size_ = static_cast<std::size_t>(std::min<std::int64_t>(block_size_, volume_.size - at));
  block_.assign(fmt::kHeaderSize + size_, '\0');
  char* data = block_.data() + fmt::kHeaderSize;
  ok_ = ::pread(fd_, data, size_, volume_.offset + at) == static_cast<ssize_t>(size_);
  if (!ok_) return;
  // Changed before encryption, just as ComputeDigest changes it before digesting, so digest and
  // sent bytes agree.
  if (volume_.spoil_at >= at && volume_.spoil_at < at + static_cast<std::int64_t>(size_)) {
    data[volume_.spoil_at - at] ^= 0x5A;
  }
  CipherApply(crypto_, data, data, size_);
}

}  // namespace vxfer::server
