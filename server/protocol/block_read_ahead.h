// The next block of an outgoing volume, read and encrypted before the client asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/outgoing_payload.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {

// The next block is read and encrypted while the client works on the one before and asks for
// this one: a request is answered by sending what is ready. The blocks must be prepared in
// order, since the cipher runs on from one block to the next.
class BlockReadAhead {
 public:
  // Reads from fd the volume's bytes, encrypted with key, in blocks of block_size.
  BlockReadAhead(int fd, const OutgoingVolume& volume, const std::uint8_t* key, int block_size);

  // Reads and encrypts the block that begins at the volume's byte at; a changed byte is put in
  // where the volume plans one (fault).
  void Prepare(std::int64_t at);
  // False when the last Prepare could not read its bytes.
  bool ok() const { return ok_; }
  // Data bytes of the prepared block.
  std::size_t size() const { return size_; }
  // The prepared block, after room for the message header.
  std::string Take() { return std::move(block_); }

 private:
  int fd_;
  const OutgoingVolume& volume_;
  int block_size_;
  CryptoState crypto_;
  std::string block_;
  std::size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace vxfer::server
