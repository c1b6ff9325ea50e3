// The check of a received volume's file against what was received for it: as a volume is joined,
// and before a resumed reception trusts the volumes it already has.
#pragma once

#include <cstdint>
#include <span>

#include "platform/crypto.h"
#include "run/reception_record.h"

namespace vxfer {

struct RunContext;

// The size and digest of a received volume file's bytes, counted as they are read (the digest
// the server gives for a volume: the first 16 bytes of the SHA-256 of its data).
class VolumeCheck {
 public:
  VolumeCheck() { sha_.Start(); }
  void Add(const char* data, std::size_t n);
  // True when the bytes added are exactly what `expected` records. Ends the check.
  [[nodiscard]] bool Matches(const ReceivedVolume& expected);

 private:
  platform::Sha256 sha_;
  std::int64_t size_ = 0;
};

// The first of the volumes ctx.transfer.reception records (1 to its count) whose file does not
// hold exactly what was received for it (missing, shorter, longer or changed), or the count + 1
// when every one does. Reads the files through `buffer`.
int FirstUnsoundVolume(const RunContext& ctx, std::span<char> buffer);

}  // namespace vxfer
