// The reception's lines of a resume base file.
#include "run/reception_record.h"

#include <span>

#include "platform/file_io.h"
#include "util/decimal.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// True for an empty text too; callers check the width of the line first.
bool IsDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Upper-case digits give -1, as ReceptionRecordLines writes only lower-case ones.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Digits(std::int64_t value, int width) {
  std::string text(static_cast<std::size_t>(width), '0');
  FormatDecimal64(std::span<char>(text.data(), text.size()), value, nullptr, width);
  return text;
}

// Takes the next line (without its line end) off `rest`. False when no line end follows.
bool NextLine(std::string_view* rest, std::string_view* line) {
  const std::size_t end = rest->find('\n');
  // An unterminated last line is refused, so a file cut in the middle of a line does not parse.
  if (end == std::string_view::npos) return false;
  *line = rest->substr(0, end);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  rest->remove_prefix(end + 1);
  return true;
}

bool ParseVolumeLine(std::string_view line, int number, ReceivedVolume* volume) {
  // The exact width, 4 + 1 + 8 + 1 + 32 = 46, keeps every fixed position used below inside the
  // line: number at 0, size at 5, digest at 14.
  if (line.size() != kReceptionVolumeLineWidth) return false;
  const std::string_view number_text = line.substr(0, kReceptionNumberDigits);
  const std::string_view size_text = line.substr(kReceptionNumberDigits + 1, kReceptionSizeDigits);
  const std::string_view digest_text =
      line.substr(kReceptionNumberDigits + kReceptionSizeDigits + 2);
  // The number must be the one the line's position calls for, so a missing, repeated or swapped
  // line fails the whole record.
  if (!IsDigits(number_text) || !IsDigits(size_text) || line[kReceptionNumberDigits] != ' ' ||
      line[kReceptionNumberDigits + 1 + kReceptionSizeDigits] != ' ' ||
      ParseDecimal(number_text, kReceptionNumberDigits) != number) {
    return false;
  }
  volume->size = ParseDecimal(size_text, kReceptionSizeDigits);
  for (int i = 0; i < kReceptionDigestBytes; ++i) {
    const int high = HexValue(digest_text[static_cast<std::size_t>(2 * i)]);
    const int low = HexValue(digest_text[static_cast<std::size_t>(2 * i + 1)]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163.
    volume->digest[static_cast<std::size_t>(i)] = static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

void NoteReceivedVolume(ReceptionRecord& record, int number, const ReceivedVolume& volume) {
  // Without this, number - 1 would turn into a huge size for 0 or a negative number.
  if (number < 1) return;
  // Receiving volume 3 again when five are noted keeps 1 and 2 and drops the rest before the push
  // puts 3 at index 2. A number beyond the next one would leave default entries in the gap.
  record.volumes.resize(static_cast<std::size_t>(number - 1));
  record.volumes.push_back(volume);
}

std::string ReceptionRecordLines(const ReceptionRecord& record) {
  std::string lines = Digits(record.volume_limit, kReceptionLimitDigits) + "\n";
  int number = 0;
  for (const ReceivedVolume& v : record.volumes) {
    lines +=
        Digits(++number, kReceptionNumberDigits) + " " + Digits(v.size, kReceptionSizeDigits) + " ";
    for (const char c : v.digest) {
      // char may be signed; without the cast a byte from 0x80 up could shift to a negative index.
      const auto byte = static_cast<unsigned char>(c);
      lines.push_back(kHexDigits[byte >> 4]);
      lines.push_back(kHexDigits[byte & 0x0f]);
    }
    lines.push_back('\n');
  }
  return lines;
}

bool ParseReceptionRecord(std::string_view lines, int received, ReceptionRecord* record) {
  if (received < 0 || received > kReceptionMaxVolumes) return false;
  std::string_view line;
  if (!NextLine(&lines, &line) || line.size() != kReceptionLimitDigits || !IsDigits(line)) {
    return false;
  }
  // Parsed into a local record and moved out at the end, so *record is untouched when any line
  // fails. With received at 0 the volume size's line alone is a whole record.
  ReceptionRecord parsed;
  parsed.volume_limit = ParseDecimal64(line, kReceptionLimitDigits);
  parsed.volumes.resize(static_cast<std::size_t>(received));
  for (int number = 1; number <= received; ++number) {
    if (!NextLine(&lines, &line) ||
        !ParseVolumeLine(line, number, &parsed.volumes[static_cast<std::size_t>(number - 1)])) {
      return false;
    }
  }
  // Lines beyond the received count fail too: the record must agree exactly with the count the
  // caller passes.
  if (!lines.empty()) return false;
  *record = std::move(parsed);
  return true;
}

bool ReadReceptionRecord(const std::string& path, int received, ReceptionRecord* record) {
  // Checked before the count enters the size computed below, where a negative one would become
  // huge.
  if (received < 0 || received > kReceptionMaxVolumes) return false;
  // The resume text with a CR LF, the volume size's line and one line per volume, each with a
  // CR LF at most; anything longer is not a base this program wrote.
  const std::size_t largest = fmt::kResumeTextLength + 2 + kReceptionLimitDigits + 2 +
                              static_cast<std::size_t>(received) * (kReceptionVolumeLineWidth + 2);
  platform::UniqueFd file = platform::OpenForReading(path.c_str());
  if (!file.valid()) return false;
  // One byte more than the largest size, so that a longer file shows itself by filling it. For two
  // volumes the limit is 41 + 2 + 8 + 2 + 2 * 48 = 149 bytes, and reading 150 means refusal.
  std::string text(largest + 1, '\0');
  const ssize_t n = platform::ReadFull(file.get(), text.data(), text.size());
  if (n < 0 || static_cast<std::size_t>(n) > largest) return false;
  text.resize(static_cast<std::size_t>(n));
  // The resume text is only skipped here, not checked; ReadResumeLine is what verifies its digits.
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string::npos) return false;
  return ParseReceptionRecord(std::string_view(text).substr(first_end + 1), received, record);
}

}  // namespace vxfer
