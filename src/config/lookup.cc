// Lookups in the configuration text: keyed values of named sections and entries of tables.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "run/run_context.h"
#include "run/text_tools.h"
#include "util/text_field.h"

namespace vxfer {
namespace {

// Each query scans the configuration text again from its start; nothing is indexed or remembered
// between calls. LookupConfiguration reduces the key, then goes either to a named section
// (kKeyLookup) or to one of the table sections below, whose order is the table numbering callers
// use. Both ways copy the value they find into config.value_buffer, so the next match in the same
// Configuration overwrites it, and a caller that keeps a field copies it first.
constexpr std::array<std::string_view, 13> kTableNames = {
    "TabArq", "TabCrt", "TabMen", "TabSit", "TabRel", "TabUni", "TabOpe",
    "TabVer", "TabPos", "TabWec", "TabDoc", "TabEsc", "TabHtp"};

constexpr std::size_t kMaxKeyLength = 12;
constexpr std::size_t kMaxLineLength = 255;

// Reads the configuration text line by line: a line ends at a CR (which takes the character
// after it along) or at a lone LF; the last line may end at the end of the text.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find_first_of("\r\n", pos_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    *line = text_.substr(pos_, std::min(stop - pos_, kMaxLineLength));
    if (end == std::string_view::npos) {
      pos_ = text_.size();
    } else {
      // With a CR as the last character of the text, pos_ lands one past its size; the >= test at
      // the top of Next takes that as the end too, before substr could throw.
      pos_ = end + ((text_[end] == '\r') ? 2 : 1);
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ToUpperAscii(text[i]) != ToUpperAscii(prefix[i])) return false;
  }
  return true;
}

// At most the first 12 characters, upper case, without trailing blanks.
std::string ReduceKey(std::string_view key) {
  std::string reduced(key.substr(0, std::min(key.size(), kMaxKeyLength)));
  if (const auto nul = reduced.find('\0'); nul != std::string::npos) reduced.resize(nul);
  for (char& c : reduced) c = ToUpperAscii(c);
  while (!reduced.empty() && reduced.back() == ' ') reduced.pop_back();
  return reduced;
}

// Copies a value into the value buffer (cut to fit with its NUL) and returns a view of it.
std::string_view StoreValue(Configuration& config, std::string_view value) {
  const std::size_t n = std::min(value.size(), config.value_buffer.size() - 1);
  // A line without '=' arrives as a default view whose data() is null, which memcpy must not be
  // given even for zero bytes.
  if (n > 0) std::memcpy(config.value_buffer.data(), value.data(), n);
  config.value_buffer[n] = '\0';
  return std::string_view(config.value_buffer.data(), n);
}

// Returns the length of the value, so 0 covers a missing section, a missing key and an empty value
// alike. Only field_count tells them apart: 1 when the key was found, 0 otherwise.
int LookupKey(Configuration& config, std::string_view key, std::string_view section) {
  if (section.empty()) section = "Main";
  LineReader reader(config.text);
  std::string_view line;
  bool inside = false;
  while (reader.Next(&line)) {
    if (!line.empty() && line[0] == '[') {
      if (StartsWithNoCase(line.substr(1), section)) {
        inside = true;
      } else if (inside) {
        return 0;
      }
      continue;
    }
    if (!inside || !StartsWithNoCase(line, key)) continue;
    // Searching from the end of the key passes over blanks before the '='; blanks after it stay in
    // the value.
    const std::size_t eq = line.find('=', key.size());
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    config.fields[0] = StoreValue(config, value);
    config.field_count = 1;
    return static_cast<int>(config.fields[0].size());
  }
  return 0;
}

// "%P" and two digits n (1..99) become the decimal text of 5000 + n - 1.
std::string SubstitutePorts(std::string_view list) {
  std::string out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // All four characters must be there: "%P07" becomes 5006, while "%P00" or a cut "%P7" is
    // copied as it stands.
    if (list[i] == '%' && i + 3 < list.size() && list[i + 1] == 'P' &&
        list[i + 2] >= '0' && list[i + 2] <= '9' && list[i + 3] >= '0' && list[i + 3] <= '9') {
      const int n = (list[i + 2] - '0') * 10 + (list[i + 3] - '0');
      if (n >= 1) {
        out += std::to_string(5000 + n - 1);
        i += 3;
        continue;
      }
    }
    out.push_back(list[i]);
  }
  return out;
}

// Entries count from 1 in text order, and index is where matching begins: with an empty key, index
// 3 gives the third entry; with a key, the first entry from the third on whose value starts with
// it.
int LookupTable(Configuration& config, int table, int index, int fields, std::string_view key) {
  const std::string_view name = kTableNames[static_cast<std::size_t>(table)];
  const char letter = name[3];
  LineReader reader(config.text);
  std::string_view line;
  bool inside = false;
  int entry = 0;
  while (reader.Next(&line)) {
    if (StartsWithNoCase(line, "[Tab")) {
      entry = 0;
      if (inside) return 0;
      inside = StartsWithNoCase(line.substr(1), name);
      continue;
    }
    // The letter is compared with its case, unlike the section header, and lines skipped here do
    // not count as entries.
    if (!inside || line.size() <= 2 || line[0] != letter) continue;
    ++entry;
    const std::size_t eq = line.find('=', 1);
    std::string_view list = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
    if (entry < index || !StartsWithNoCase(list, key)) continue;
    // Reached only with an empty key, which matches an entry without a value; the search then ends
    // instead of trying the next entry.
    if (list.empty()) return 0;
    const std::string substituted = SubstitutePorts(list);
    StoreValue(config, substituted);
    const std::size_t length = strnlen(config.value_buffer.data(), config.value_buffer.size());
    // Keeps the span below within config.fields, whatever number the caller asks for.
    const int wanted = std::clamp(fields, 1, kMaxFields);
    config.field_count =
        SplitTokens(config.value_buffer, static_cast<int>(length),
                    std::span<std::string_view>(config.fields.data(),
                                                static_cast<std::size_t>(wanted)),
                    ',');
    return config.field_count;
  }
  return 0;
}

}  // namespace

int LookupConfiguration(Configuration& config, int table, int index, int fields,
                        std::string_view key, std::string_view section) {
  config.field_count = 0;
  const std::string reduced = ReduceKey(key);
  if (table == kKeyLookup) return LookupKey(config, reduced, section);
  // LookupTable indexes kTableNames unchecked, so a number outside 0 to 12 has to stop here.
  if (table < 0 || table >= static_cast<int>(kTableNames.size())) return 0;
  return LookupTable(config, table, index, fields, reduced);
}

}  // namespace vxfer
