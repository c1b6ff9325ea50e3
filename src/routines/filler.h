// Filler bytes: the 8 bytes that stand in the new-password field when no password change is
// made. They come from the clock and the password, so they differ from run to run.
#pragma once

#include <cstdint>
#include <span>

namespace vxfer {

inline constexpr std::int32_t kFillerMultiplier = 16807;
inline constexpr std::int32_t kFillerModulus = 2147483647;

// Writes `length` filler bytes into out (length 1 to 256; any other value means 8), starting
// from the given time. Bytes of data past its end count as 0; nothing is written past out.
void MakeFiller(std::span<char> out, int length, std::span<const char> data,
                std::int64_t seconds, int milliseconds);

// The same starting from the current time.
void MakeFiller(std::span<char> out, int length, std::span<const char> data);

}  // namespace vxfer
