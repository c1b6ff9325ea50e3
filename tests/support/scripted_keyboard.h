// A keyboard for in-process tests: it "types" the keys it was given, one per read, and then has
// no more keys (every wait ends at once, like a time-out).
#pragma once

#include <deque>
#include <string>

#include "platform/terminal.h"

namespace vxfer::testing {

class ScriptedKeyboard : public platform::Keyboard {
 public:
  // keys: the keys to hand out, in order ("" for an operator who never answers).
  explicit ScriptedKeyboard(std::string keys = "");

  bool KeyPressed() override;
  void DiscardPendingKeys() override;
  int ReadKey(int timeout_ms) override;
  int ReadLine(char* buffer, int max) override;
  bool available() const override { return true; }

  // How many keys and lines were asked for so far.
  int reads() const { return reads_; }

 private:
  std::deque<char> keys_;
  int reads_ = 0;
};

}  // namespace vxfer::testing
