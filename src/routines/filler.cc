// Filler bytes from the clock and a password, or from the random source.
#include "routines/filler.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/crypto.h"

namespace vxfer {

void MakeFiller(std::span<char> out, int length, std::span<const char> data, std::int64_t seconds,
                int milliseconds) {
  if (length < 1 || length > 256) length = 8;
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(length), out.size());
  // The starting value is a signed 32-bit number: the seconds wrap as they would in 32 bits.
  auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds) +
                                     static_cast<std::uint32_t>(milliseconds));
  for (std::size_t i = 0; i < count; ++i) {
    // Multiply with 32-bit wrapping, then a remainder that takes the dividend's sign.
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) *
                                  static_cast<std::uint32_t>(kFillerMultiplier));
    v = v % kFillerModulus;
    const auto byte = i < data.size() ? static_cast<unsigned char>(data[i]) : 0u;
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + byte);
    out[i] = static_cast<char>(v & 0xFF);
  }
}

void MakeFiller(std::span<char> out, int length, std::span<const char> data) {
  const platform::UnixTime now = platform::NowUnixTime();
  MakeFiller(out, length, data, now.seconds, now.milliseconds);
}

bool MakeRandomFiller(std::span<char> out) {
  return platform::RandomBytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
}

}  // namespace vxfer
