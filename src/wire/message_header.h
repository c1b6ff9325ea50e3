// The 16-byte header in front of every message, written and read the same way by the client's
// framing and by the server: number, code, total length (header included) and code2, each a
// little-endian signed 32-bit word at the offsets of record_format.h.
#pragma once

#include <cstdint>

#include "wire/record_format.h"

namespace vxfer {

struct MessageHeader {
  std::int32_t number = 0;
  std::int32_t code = 0;
  std::int32_t length = 0;  // the whole message, header included
  std::int32_t code2 = 0;
};

// Writes the fmt::kHeaderSize bytes of `header` at `out`.
inline void EncodeMessageHeader(const MessageHeader& header, char* out) {
  fmt::PutLe32(out + fmt::kHeaderNumber, header.number);
  fmt::PutLe32(out + fmt::kHeaderCode, header.code);
  fmt::PutLe32(out + fmt::kHeaderLength, header.length);
  fmt::PutLe32(out + fmt::kHeaderCode2, header.code2);
}

// Reads the header from the fmt::kHeaderSize bytes at `in`.
inline MessageHeader DecodeMessageHeader(const char* in) {
  return MessageHeader{fmt::GetLe32(in + fmt::kHeaderNumber), fmt::GetLe32(in + fmt::kHeaderCode),
                       fmt::GetLe32(in + fmt::kHeaderLength), fmt::GetLe32(in + fmt::kHeaderCode2)};
}

}  // namespace vxfer
