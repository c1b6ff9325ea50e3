// What a reception in plain volumes keeps in its resume base after the resume text: the volume
// size it asked the server for and, for each volume received and checked, its size and the
// digest the server gave for it. A resume (-R) checks its own volume size against it, and every
// volume file is checked against it before it is resumed from or joined.
//
// The lines, each ended by a line feed (a CR before it is accepted):
//   the volume size, 8 digits;
//   then one line per volume received, in order from volume 1:
//   "NNNN SSSSSSSS HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH" (volume number, its size, its 16-byte digest
//   in lower-case hexadecimal).
// A send's resume base has none of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxfer {

inline constexpr int kReceptionLimitDigits = 8;
inline constexpr int kReceptionNumberDigits = 4;
inline constexpr int kReceptionSizeDigits = 8;
inline constexpr int kReceptionDigestBytes = 16;
// "NNNN SSSSSSSS " and the digest's 32 hexadecimal digits.
inline constexpr std::size_t kReceptionVolumeLineWidth =
    kReceptionNumberDigits + 1 + kReceptionSizeDigits + 1 + 2 * kReceptionDigestBytes;
// Volume numbers travel as 4 digits.
inline constexpr int kReceptionMaxVolumes = 9999;

struct ReceivedVolume {
  std::int32_t size = 0;
  std::array<char, kReceptionDigestBytes> digest{};
  bool operator==(const ReceivedVolume&) const = default;
};

struct ReceptionRecord {
  std::int64_t volume_limit = 0;
  std::vector<ReceivedVolume> volumes;  // volume i + 1 at index i
};

// Notes volume `number` (from 1) as received and checked: the volumes after it are forgotten.
void NoteReceivedVolume(ReceptionRecord& record, int number, const ReceivedVolume& volume);

// The lines of `record`.
std::string ReceptionRecordLines(const ReceptionRecord& record);

// Parses the lines that follow the resume text in a resume base file: true when they are
// exactly a volume size and the lines of volumes 1 to `received` in order, and nothing else.
[[nodiscard]] bool ParseReceptionRecord(std::string_view lines, int received,
                                        ReceptionRecord* record);

// Reads the resume base file at `path` (a bounded size) and parses what follows its first line,
// as ParseReceptionRecord. False when the file cannot be read, is larger than a reception of
// `received` volumes can make, or does not parse.
[[nodiscard]] bool ReadReceptionRecord(const std::string& path, int received,
                                       ReceptionRecord* record);

}  // namespace vxfer
