// The result message.
#include "run/result_message.h"

#include <cstdio>
#include <cstring>

#include "util/cp1252.h"

namespace vxfer {

ResultMessage::ResultMessage() { SetText("Erro imprevisto."); }

void ResultMessage::Set(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetV(format, args);
  va_end(args);
}

void ResultMessage::SetV(const char* format, va_list args) {
  const int n = std::vsnprintf(text_.data(), text_.size(), format, args);
  // vsnprintf returns the length the whole text would have had, so 300 is brought down to the 255
  // characters stored. A negative return, a formatting error, leaves the message empty.
  length_ = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kCapacity);
  text_[length_] = '\0';
}

void ResultMessage::SetText(std::string_view text) {
  length_ = std::min<std::size_t>(text.size(), kCapacity);
  std::memcpy(text_.data(), text.data(), length_);
  text_[length_] = '\0';
}

void ResultMessage::Append(std::string_view text) {
  // length_ never exceeds kCapacity, so the room left cannot wrap. Appending 10 characters to 250
  // copies 5.
  const std::size_t n = std::min<std::size_t>(text.size(), kCapacity - length_);
  std::memcpy(text_.data() + length_, text.data(), n);
  length_ += n;
  text_[length_] = '\0';
}

}  // namespace vxfer
