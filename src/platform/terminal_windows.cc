// The keyboard through the console: keys and answer lines come from the console's own input
// buffer (CONIN$), never from standard input, so a redirected input answers no prompt. A process
// without a console has no keyboard, and every wait returns at once.
#include <windows.h>

#include <cstdio>

#include "platform/terminal.h"

namespace vxfer::platform {
namespace {

// A key press that gives a character (shift, arrows and the like give none).
bool IsCharacterKey(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
         record.Event.KeyEvent.uChar.AsciiChar != 0;
}

class ConsoleKeyboard final : public Keyboard {
 public:
  explicit ConsoleKeyboard(HANDLE input) : input_(input) {}
  ~ConsoleKeyboard() override { CloseHandle(input_); }

  bool KeyPressed() override {
    for (;;) {
      INPUT_RECORD record;
      DWORD count = 0;
      if (!PeekConsoleInputA(input_, &record, 1, &count) || count == 0) return false;
      if (IsCharacterKey(record)) return true;
      ReadConsoleInputA(input_, &record, 1, &count);  // not a key: drop it and look again
    }
  }

  void DiscardPendingKeys() override { FlushConsoleInputBuffer(input_); }

  int ReadKey(int timeout_ms) override {
    std::fflush(stdout);
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      DWORD wait = INFINITE;
      if (timeout_ms >= 0) {
        const ULONGLONG spent = GetTickCount64() - start;
        if (spent >= static_cast<ULONGLONG>(timeout_ms)) return -1;
        wait = static_cast<DWORD>(timeout_ms - spent);
      }
      if (WaitForSingleObject(input_, wait) != WAIT_OBJECT_0) return -1;
      INPUT_RECORD record;
      DWORD count = 0;
      if (!ReadConsoleInputA(input_, &record, 1, &count)) return -1;
      if (count == 1 && IsCharacterKey(record)) {
        const char key = record.Event.KeyEvent.uChar.AsciiChar;
        std::fputc(key, stdout);  // the key is echoed, as a prompt's answer is
        std::fflush(stdout);
        return static_cast<unsigned char>(key);
      }
    }
  }

  int ReadLine(char* buffer, int max) override {
    std::fflush(stdout);
    DWORD saved = 0;
    GetConsoleMode(input_, &saved);
    SetConsoleMode(input_, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    int count = 0;
    bool at_end = false;
    while (!at_end) {
      char chunk[256];
      DWORD n = 0;
      if (!ReadConsoleA(input_, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
      for (DWORD i = 0; i < n; ++i) {
        if (chunk[i] == '\n' || chunk[i] == '\r') {
          at_end = true;
          break;
        }
        if (count < max) buffer[count++] = chunk[i];  // the rest of a longer line is dropped
      }
    }
    SetConsoleMode(input_, saved);
    return count;
  }

  bool available() const override { return true; }

 private:
  HANDLE input_;
};

class AbsentKeyboard final : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  void DiscardPendingKeys() override {}
  int ReadKey(int) override { return -1; }
  int ReadLine(char*, int) override { return 0; }
  bool available() const override { return false; }
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

std::unique_ptr<Keyboard> OpenTerminalKeyboard() {
  HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (!IsConsole(input)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return NoKeyboard();
  }
  return std::make_unique<ConsoleKeyboard>(input);
}

std::unique_ptr<Keyboard> NoKeyboard() { return std::make_unique<AbsentKeyboard>(); }

bool StdoutIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

void ClearScreen() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!IsConsole(out) || !GetConsoleScreenBufferInfo(out, &info)) return;
  std::fflush(stdout);
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written = 0;
  const COORD home{0, 0};
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

}  // namespace vxfer::platform
