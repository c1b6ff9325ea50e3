// The layout rules of one document type: the criterion entry of table TabCrt, read once and
// checked to fit the record and the work buffer before any record is examined.
#pragma once

#include <string>
#include <string_view>

namespace vxfer {

struct RunContext;

// Option bits of a criterion (slot 2).
inline constexpr int kLayoutDelimited = 1;  // every record ends with CR LF
inline constexpr int kLayoutGroups = 4;     // after a trailer, a new header may start a group
inline constexpr int kLayoutCnpjBaseOnly =
    8;  // the header's CNPJ field holds only the 8-digit base

inline constexpr int kLayoutFieldCount = 14;
// The criterion name and the expected sequence text share a 16-byte text in the original form
// of the program: longer names and widths are refused instead of being written past it.
inline constexpr int kMaxLayoutText = 15;
inline constexpr int kDefaultSequenceWidth = 7;
inline constexpr int kDocumentCodeWidth = 4;
inline constexpr int kCnpjWidth = 14;
inline constexpr int kCnpjBaseWidth = 8;
inline constexpr int kSystemIdWidth = 8;
inline constexpr std::string_view kSystemId = "VORDANEX";

// Positions are 1-based byte positions in a record; 0 (or less) switches a rule off.
struct LayoutCriterion {
  std::string name;                            // slot 0, the key
  int record_length = 0;                       // slot 1, the final CR LF included when delimited
  int options = 0;                             // slot 2
  std::string header_prefix;                   // slot 3
  int header_prefix_length = 0;                // slot 4
  int document_position = 0;                   // slot 5, 4 characters
  std::string trailer_prefix;                  // slot 6
  int trailer_prefix_length = 0;               // slot 7; 0: the file has no trailer
  int sequence_position = 0;                   // slot 8
  int sequence_field = 0;                      // slot 9 as written
  int sequence_width = kDefaultSequenceWidth;  // slot 9, or 7 when slot 8 is 0 or less
  int indicator_position = 0;                  // slot 10, one of 'D' or 'T'
  int cnpj_position = 0;            // slot 11, 14 characters (8 with kLayoutCnpjBaseOnly)
  int header_system_position = 0;   // slot 12, "VORDANEX"
  int trailer_system_position = 0;  // slot 13, "VORDANEX"

  bool delimited() const { return (options & kLayoutDelimited) != 0; }
  bool has_trailer() const { return trailer_prefix_length > 0; }
  int cnpj_width() const { return (options & kLayoutCnpjBaseOnly) ? kCnpjBaseWidth : kCnpjWidth; }
};

// Looks up the TabCrt entry of `name` (14 fields) and checks that every configured length and
// position fits the record, the record fits the 1 MiB work buffer, each prefix length is covered
// by its prefix text, and neither the name nor the sequence width exceeds 15 characters.
// Returns 1 with *out filled, or 0 with "Desapareceu critério %s para consistência." set.
[[nodiscard]] int LoadLayoutCriterion(RunContext& ctx, std::string_view name, LayoutCriterion* out);

}  // namespace vxfer
