// Filler bytes. MakeFiller derives them from the clock and some data, for places where a filler is
// only filler. The 8 bytes that stand in the new-password field when no password change is made
// are the first half of a send's payload key: they come from the operating system's random source
// (MakeRandomFiller), since a key derived from the time and the password could be searched offline
// from a captured volume whose payload begins with known bytes.
#pragma once

#include <cstdint>
#include <span>

namespace vxfer {

inline constexpr std::int32_t kFillerMultiplier = 16807;
inline constexpr std::int32_t kFillerModulus = 2147483647;

// Writes `length` filler bytes into out (length 1 to 256; any other value means 8), starting
// from the given time. Bytes of data past its end count as 0; nothing is written past out.
void MakeFiller(std::span<char> out, int length, std::span<const char> data, std::int64_t seconds,
                int milliseconds);

// The same starting from the current time.
void MakeFiller(std::span<char> out, int length, std::span<const char> data);

// Fills out with bytes of the operating system's random source; false when it fails.
[[nodiscard]] bool MakeRandomFiller(std::span<char> out);

}  // namespace vxfer
