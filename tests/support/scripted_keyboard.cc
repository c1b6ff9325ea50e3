// The scripted keyboard of in-process tests.
#include "support/scripted_keyboard.h"

namespace vxfer::testing {

// Plays back one queue of characters from which both single-key and line reads take, so the order
// of the reads decides which of them gets a character.
ScriptedKeyboard::ScriptedKeyboard(std::string keys) : keys_(keys.begin(), keys.end()) {}

bool ScriptedKeyboard::KeyPressed() { return !keys_.empty(); }

void ScriptedKeyboard::DiscardPendingKeys() { keys_.clear(); }

int ScriptedKeyboard::ReadKey(int /*timeout_ms*/) {
  ++reads_;
  if (keys_.empty()) return -1;
  // Goes through unsigned char so that a byte such as 0xE7 is returned as 231 and a byte 0xFF is
  // not mistaken for the -1 of an empty queue.
  const int key = static_cast<unsigned char>(keys_.front());
  keys_.pop_front();
  return key;
}

int ScriptedKeyboard::ReadLine(char* buffer, int max) {
  ++reads_;
  int count = 0;
  while (count < max && !keys_.empty() && keys_.front() != '\n') {
    buffer[count++] = keys_.front();
    keys_.pop_front();
  }
  // The line break is consumed but neither stored nor counted. A line longer than max leaves its
  // remainder for the next read.
  if (!keys_.empty() && keys_.front() == '\n') keys_.pop_front();
  return count;
}

}  // namespace vxfer::testing
