// Opening an encrypted volume file the way the server does, for the tests: the plain head, the
// sealed volume header record opened with the demo private key, and the payload decrypted with
// the record's key and checked against its digest.
#pragma once

#include <string>

#include "wire/record_format.h"

namespace vxfer::testing {

struct OpenedVolume {
  bool opened = false;     // the file has a head and its sealed record opens
  std::string plain_head;  // bytes 0..95
  fmt::Record record{};    // the sealed record, opened
  std::string payload;     // decrypted
  bool digest_matches = false;
  std::size_t file_size = 0;
};

// Opens the volume file at `path` with the demo server key.
OpenedVolume OpenVolumeFile(const std::string& path);

}  // namespace vxfer::testing
