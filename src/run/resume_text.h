// The resume base text: one line of 41 digits that lets an interrupted send or reception go on
// from its next volume. Built after each volume and read back by -R, side by side here so that
// the two never drift apart; its fields are the kResume* of wire/record_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/record_format.h"

namespace vxfer {

// The digits and a NUL.
using ResumeText = std::array<char, fmt::kResumeTextLength + 1>;

// Kinds of the resume base text.
inline constexpr char kResumeKindSend = '1';      // a send with a transaction number below 10
inline constexpr char kResumeKindTestSend = '2';  // a send with 10 or more
inline constexpr char kResumeKindReceive = '3';

struct ResumeFacts {
  std::string_view protocol;  // the transfer's protocol number, 8 digits, copied as it is
  char kind = kResumeKindSend;
  std::int32_t next_volume = 0;
  std::int32_t volume_count = 0;
  std::int64_t input_size = 0;
  std::int64_t payload_total = 0;
};

// All digits zero: the text of a run that has built none.
void ClearResumeText(ResumeText& text);

// The text of `facts`.
void BuildResumeText(const ResumeFacts& facts, ResumeText& text);

// Sets the next volume alone (after each volume the session loop finishes).
void SetResumeNextVolume(ResumeText& text, std::int32_t next_volume);

// The facts of a text of 41 digits (protocol views the text).
ResumeFacts ParseResumeText(const ResumeText& text);

// The line the resume base file holds: the digits and a line feed.
std::string ResumeLine(const ResumeText& text);

// Replaces the resume base file at `path` with the line of `text` and then `more_lines` (a
// reception's record; nothing for a send), whole, through a temporary of its own name
// (ResumeFileTemporary), so that an interruption never leaves half a base to resume from nor a
// temporary of another name behind. False with errno set.
[[nodiscard]] bool WriteResumeFile(const std::string& path, const ResumeText& text,
                                   std::string_view more_lines = {});

// The temporary the resume base file at `path` is written through.
std::string ResumeFileTemporary(const std::string& path);

// Removes the resume base file at `path` and a temporary an interrupted write left beside it.
void RemoveResumeFile(const std::string& path);

// Reads the first line of the file at `path`: true when it is exactly 41 digits ended by LF or
// CR LF, the digits then stored in `text`.
[[nodiscard]] bool ReadResumeLine(const std::string& path, ResumeText* text);

}  // namespace vxfer
