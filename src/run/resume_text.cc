// Building and reading the resume base text.
#include "run/resume_text.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/file_io.h"
#include "util/decimal.h"

namespace vxfer {
namespace {

constexpr int kLength = fmt::kResumeTextLength;

// Both overloads return views into the text, not copies: writing through this one changes the text
// itself.
std::span<char> Field(ResumeText& text, fmt::Field f) {
  return std::span<char>(text.data() + f.offset, static_cast<std::size_t>(f.width));
}

std::string_view Field(const ResumeText& text, fmt::Field f) {
  return std::string_view(text.data() + f.offset, static_cast<std::size_t>(f.width));
}

}  // namespace

void ClearResumeText(ResumeText& text) {
  text.fill('0');
  text[kLength] = '\0';
}

void BuildResumeText(const ResumeFacts& facts, ResumeText& text) {
  // Clearing first puts the NUL in place and leaves zeros after a protocol shorter than its field.
  // facts.protocol must not view this same text, as it would be overwritten before being copied.
  ClearResumeText(text);
  const std::string_view protocol =
      facts.protocol.substr(0, static_cast<std::size_t>(fmt::kResumeProtocol.width));
  std::copy(protocol.begin(), protocol.end(), Field(text, fmt::kResumeProtocol).begin());
  Field(text, fmt::kResumeKind)[0] = facts.kind;
  SetResumeNextVolume(text, facts.next_volume);
  FormatDecimal(Field(text, fmt::kResumeVolumeCount), facts.volume_count, nullptr,
                fmt::kResumeVolumeCount.width);
  FormatDecimal64(Field(text, fmt::kResumeInputSize), facts.input_size, nullptr,
                  fmt::kResumeInputSize.width);
  FormatDecimal64(Field(text, fmt::kResumePayloadTotal), facts.payload_total, nullptr,
                  fmt::kResumePayloadTotal.width);
}

// Touches only this field's digits, so the other facts must already be in place from
// BuildResumeText or a text read back.
void SetResumeNextVolume(ResumeText& text, std::int32_t next_volume) {
  FormatDecimal(Field(text, fmt::kResumeNextVolume), next_volume, nullptr,
                fmt::kResumeNextVolume.width);
}

// Does not check the digits; ReadResumeLine does that for a text from a file. The text must
// outlive the returned facts, because protocol points into it.
ResumeFacts ParseResumeText(const ResumeText& text) {
  ResumeFacts facts;
  facts.protocol = Field(text, fmt::kResumeProtocol);
  facts.kind = Field(text, fmt::kResumeKind)[0];
  facts.next_volume =
      ParseDecimal(Field(text, fmt::kResumeNextVolume), fmt::kResumeNextVolume.width);
  facts.volume_count =
      ParseDecimal(Field(text, fmt::kResumeVolumeCount), fmt::kResumeVolumeCount.width);
  facts.input_size =
      ParseDecimal64(Field(text, fmt::kResumeInputSize), fmt::kResumeInputSize.width);
  facts.payload_total =
      ParseDecimal64(Field(text, fmt::kResumePayloadTotal), fmt::kResumePayloadTotal.width);
  return facts;
}

std::string ResumeLine(const ResumeText& text) {
  // The length is given explicitly to leave out the NUL that ends the array.
  std::string line(text.data(), static_cast<std::size_t>(kLength));
  line.push_back('\n');
  return line;
}

bool WriteResumeFile(const std::string& path, const ResumeText& text, std::string_view more_lines) {
  std::string contents = ResumeLine(text);
  contents.append(more_lines);
  return platform::ReplaceWorkFile(path, ResumeFileTemporary(path), contents);
}

std::string ResumeFileTemporary(const std::string& path) { return path + ".new"; }

void RemoveResumeFile(const std::string& path) {
  // With an empty path the temporary's name would be just ".new", a file in the working folder
  // that is not this base's.
  if (path.empty()) return;
  (void)platform::RemoveFile(path);
  (void)platform::RemoveFile(ResumeFileTemporary(path));
}

bool ReadResumeLine(const std::string& path, ResumeText* text) {
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  if (!file.valid()) return false;
  std::array<char, kLength + 2> line{};  // the digits and a CR LF
  const ssize_t n = platform::ReadFull(file.get(), line.data(), line.size());
  // The shortest valid line is 41 digits and a line feed, 42 bytes. A failed read, with n
  // negative, ends here as well.
  if (n < kLength + 1) return false;
  const bool digits = std::all_of(line.begin(), line.begin() + kLength,
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return false;
  // After LF at index 41, the 43rd byte already belongs to the next line and is ignored. The CR LF
  // form needs all 43 bytes to have been read.
  const bool line_end = line[kLength] == '\n' ||
                        (n == kLength + 2 && line[kLength] == '\r' && line[kLength + 1] == '\n');
  if (!line_end) return false;
  // Copied only once every check has passed, so *text keeps its former content on failure.
  std::memcpy(text->data(), line.data(), kLength);
  (*text)[kLength] = '\0';
  return true;
}

}  // namespace vxfer
