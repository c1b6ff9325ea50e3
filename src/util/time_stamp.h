// Time stamps of the banner, the log lines and the volume header record, in local time.
#pragma once

#include <ctime>
#include <span>

namespace vxfer {

// FormatTime flag bits.
inline constexpr int kTimeTerminate = 0x01;  // a NUL after the `width` characters
inline constexpr int kTimeDisplay = 0x02;    // "dd/mm/yyyy hh:mm:ss" instead of "yyyymmddhhmmss"

// Formats a local time (broken down by platform::LocalTime) into exactly `width` characters,
// blank-filled or cut, plus a NUL with flag 0x01. Nothing is written beyond out.
void FormatTime(std::span<char> out, const std::tm& local, int flags, int width);

// Flags and width of the two forms in use.
inline constexpr int kLogStampFlags = kTimeTerminate | kTimeDisplay;
inline constexpr int kLogStampWidth = 19;  // dd/mm/yyyy hh:mm:ss
inline constexpr int kRecordStampWidth = 12;  // yyyymmddhhmm

}  // namespace vxfer
