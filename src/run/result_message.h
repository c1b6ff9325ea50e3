// The result message: the one text in which every routine leaves the outcome of the run
// (Windows-1252, at most 255 characters).
#pragma once

#include <array>
#include <cstdarg>
#include <string_view>

namespace vxfer {

class ResultMessage {
 public:
  static constexpr int kCapacity = 255;

  ResultMessage();

  // Replaces the text with a printf-style format; the text is cut at 255 characters.
  void Set(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetV(const char* format, va_list args);
  // Replaces the text with a literal (no format processing).
  void SetText(std::string_view text);
  // Appends, cutting at 255 characters.
  void Append(std::string_view text);

  const char* c_str() const { return text_.data(); }
  std::string_view view() const { return std::string_view(text_.data(), length_); }
  int length() const { return static_cast<int>(length_); }

 private:
  std::array<char, kCapacity + 1> text_{};
  std::size_t length_ = 0;
};

}  // namespace vxfer
