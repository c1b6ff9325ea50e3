// The keyboard: keys and answer lines come from the controlling terminal (/dev/tty), never from
// standard input. Without a terminal every wait returns at once as "no key".
#pragma once

#include <memory>

namespace vxfer::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Whether a key is waiting to be read (does not consume it).
  virtual bool KeyPressed() = 0;
  // Reads and discards every waiting key.
  virtual void DiscardPendingKeys() = 0;
  // Waits for one key and reads it with echo. timeout_ms < 0 waits without limit. Returns the
  // key (0..255), or -1 when the time ran out or there is no terminal.
  virtual int ReadKey(int timeout_ms) = 0;
  // Reads a line with the terminal's own line editing: at most max characters are stored (the
  // rest of a longer line is discarded), the line end is not. Returns the count, 0 when there is
  // no terminal.
  virtual int ReadLine(char* buffer, int max) = 0;
  // Whether a real terminal stands behind this keyboard.
  virtual bool available() const = 0;
};

// The keyboard of the controlling terminal, or one that never has a key when there is none.
std::unique_ptr<Keyboard> OpenTerminalKeyboard();
// A keyboard without keys (batch runs, tests).
std::unique_ptr<Keyboard> NoKeyboard();

// Whether standard output is a terminal.
bool StdoutIsTerminal();
// Clears the screen (ANSI sequence) when standard output is a terminal.
void ClearScreen();

}  // namespace vxfer::platform
