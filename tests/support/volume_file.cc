// Opening encrypted volume files in the tests.
#include "support/volume_file.h"

#include <cstring>
#include <memory>

#include "platform/crypto.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "wire/crypto_interface.h"

namespace vxfer::testing {

// Loads the whole file and fills the result stage by stage, returning early with what it has so
// far when a stage fails. The record must be opened before the payload is touched, because both
// the cipher key and the expected digest are read out of it. A file shorter than the data offset
// keeps only its size.
OpenedVolume OpenVolumeFile(const std::string& path) {
  OpenedVolume v;
  const std::string data = ReadFile(path);
  v.file_size = data.size();
  if (data.size() < static_cast<std::size_t>(fmt::kVolDataOffset)) return v;
  std::string error;
  const auto key = ServerTransformKey::Load(DemoServerKeyPath(), &error);
  if (!key) return v;
  v.plain_head = data.substr(0, static_cast<std::size_t>(fmt::kVolPlainHeader.width));
  if (key->OpenBlock(data.data() + fmt::kVolSealedHeader.offset, v.record.data()) != 0) return v;
  v.opened = true;
  v.payload = data.substr(static_cast<std::size_t>(fmt::kVolDataOffset));
  platform::AesCtrStream cipher;
  // On this failure opened is already true and the payload is still encrypted, while
  // digest_matches stays false.
  if (!cipher.Start(
          reinterpret_cast<const std::uint8_t*>(v.record.data() + fmt::kHdrCipherKey.offset))) {
    return v;
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(v.payload.data());
  cipher.Apply(bytes, bytes, v.payload.size());
  cipher.End();
  const auto digest = platform::Sha256Of(v.payload.data(), v.payload.size());
  v.digest_matches = std::memcmp(digest.data(), v.record.data() + fmt::kHdrDigest.offset,
                                 static_cast<std::size_t>(fmt::kHdrDigest.width)) == 0;
  return v;
}

}  // namespace vxfer::testing
