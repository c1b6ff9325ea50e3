// The first line of a text file, and a line split into tokens.
#include "run/text_tools.h"

#include <cstring>

#include "util/text_field.h"

namespace vxfer {

// Reads the first line of a text file and cuts a line into tokens, both inside memory the caller
// owns. ReadFirstLine takes one byte at a time, so after a success the handle in *slot stands just
// past the line end and a call with a positive limit carries on from there. SplitTokens overwrites
// separators with NULs and returns views into the same text, so the tokens last only as long as
// that buffer.
int ReadFirstLine(std::FILE** slot, std::span<char> buffer, int limit) {
  if (buffer.empty()) return -2;
  if (limit <= 0) {
    const std::size_t name_length = strnlen(buffer.data(), buffer.size());
    if (name_length >= buffer.size()) return -2;  // not a terminated name
    *slot = std::fopen(buffer.data(), "r");
    if (*slot == nullptr) return -2;
    limit = -limit;
    if (limit == 0) return 0;
  }
  if (*slot == nullptr) return -2;
  if (static_cast<std::size_t>(limit) + 1 > buffer.size()) {
    limit = static_cast<int>(buffer.size()) - 1;
  }
  int stored = 0;
  for (;;) {
    int c = std::fgetc(*slot);
    if (c == EOF) return -1;
    if (c == '\r') {
      const int next = std::fgetc(*slot);
      if (next == '\n') break;
      // A CR without LF is ordinary text: the byte after it goes back to the stream and the CR
      // itself is stored.
      if (next != EOF) std::ungetc(next, *slot);
    } else if (c == '\n') {
      break;
    }
    // Tested before storing, so a line of exactly limit bytes passes: with limit 3, "abc" is
    // accepted and "abcd" fails at the d, leaving no NUL in the buffer.
    if (stored == limit) return -limit;
    buffer[static_cast<std::size_t>(stored++)] = static_cast<char>(c);
  }
  buffer[static_cast<std::size_t>(stored)] = '\0';
  return static_cast<int>(TrimRight(std::string_view(buffer.data(), stored)).size());
}

int SplitTokens(std::span<char> text, int length, std::span<std::string_view> tokens,
                char separator) {
  std::size_t len = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), text.size())
                               : strnlen(text.data(), text.size());
  std::size_t pos = 0;
  while (pos < len && text[pos] == ' ') ++pos;
  // With separator ';', the text "a;b";c (quotes included) gives a;b and c: only the second quote
  // has a separator after it.
  const auto quote_ends = [&](std::size_t at) {
    return text[at] == '"' && (at + 1 == len || text[at + 1] == separator);
  };
  int count = 0;
  // The end is tested after a token is stored, so an empty text still gives one empty token. Text
  // beyond the last token slot stays unsplit.
  while (static_cast<std::size_t>(count) < tokens.size()) {
    if (separator != ' ') {
      while (pos < len && text[pos] == ' ') ++pos;
    }
    const bool quoted = pos < len && text[pos] == '"';
    if (quoted) ++pos;
    const std::size_t start = pos;
    std::size_t end = len;
    while (pos < len) {
      if (quote_ends(pos)) {
        end = pos++;  // the quote is dropped; pos now stands on the separator or the end
        break;
      }
      if (text[pos] == separator && !quoted) {
        end = pos;
        break;
      }
      ++pos;
    }
    std::string_view token(text.data() + start, end - start);
    if (const auto nul = token.find('\0'); nul != std::string_view::npos) token = token.substr(0, nul);
    tokens[static_cast<std::size_t>(count++)] = token;
    if (pos >= len) break;
    // pos stands on a separator: the token ends here, and a final separator opens one more.
    text[pos] = '\0';
    ++pos;
  }
  return count;
}

}  // namespace vxfer
