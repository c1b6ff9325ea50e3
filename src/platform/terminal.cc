// The keyboard of the controlling terminal over termios and poll(2).
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/file_io.h"

namespace vxfer::platform {
namespace {

// Puts the terminal in non-canonical mode (keys arrive one by one, with or without echo) for the
// life of the guard.
class RawMode {
 public:
  // When the settings cannot be read, for instance because fd is no terminal, nothing is changed
  // and the destructor restores nothing.
  RawMode(int fd, bool echo) : fd_(fd) {
    ok_ = tcgetattr(fd_, &saved_) == 0;
    if (!ok_) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    if (echo) {
      raw.c_lflag |= ECHO;
    } else {
      raw.c_lflag &= static_cast<tcflag_t>(~ECHO);
    }
    // A read returns as soon as one byte is there, with no timer; time limits come from poll.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &raw);
  }
  ~RawMode() {
    if (ok_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  bool ok_ = false;
  termios saved_{};
};

// Waits until fd is readable; timeout_ms < 0 waits without limit.
bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    // A hangup counts as readable, so that the following read meets the end instead of the wait
    // going on.
    if (rc > 0) return (p.revents & (POLLIN | POLLHUP)) != 0;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

class TtyKeyboard final : public Keyboard {
 public:
  // tty_ is declared before fd_ and so is initialised first; swapping the members would read the
  // descriptor before tty_ holds it.
  explicit TtyKeyboard(UniqueFd tty) : tty_(std::move(tty)), fd_(tty_.get()) {}

  bool KeyPressed() override {
    // In line mode poll would not report a key until Enter was pressed.
    RawMode raw(fd_, false);
    return WaitReadable(fd_, 0);
  }

  void DiscardPendingKeys() override {
    RawMode raw(fd_, false);
    char c;
    // The zero wait comes before each read because a read with nothing pending would block.
    while (WaitReadable(fd_, 0) && ::read(fd_, &c, 1) == 1) {
    }
  }

  int ReadKey(int timeout_ms) override {
    // Shows a prompt that has no line end before the wait starts.
    std::fflush(stdout);
    RawMode raw(fd_, true);
    if (!WaitReadable(fd_, timeout_ms)) return -1;
    // Unsigned, so that byte 0xE9 is returned as 233 and cannot be taken for the -1 of a failure.
    unsigned char c = 0;
    if (::read(fd_, &c, 1) != 1) return -1;
    return c;
  }

  int ReadLine(char* buffer, int max) override {
    std::fflush(stdout);
    int count = 0;
    bool at_end = false;
    while (!at_end) {
      char chunk[256];
      // No RawMode here: the terminal's line mode does the editing and hands over the line after
      // Enter. A line longer than 256 bytes arrives over several reads.
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (chunk[i] == '\n' || chunk[i] == '\r') {
          at_end = true;
          break;
        }
        // With max 3, "hello" stores "hel" and returns 3; no terminating zero is added.
        if (count < max) buffer[count++] = chunk[i];  // the rest of a longer line is dropped
      }
    }
    return count;
  }

  bool available() const override { return true; }

 private:
  UniqueFd tty_;
  int fd_;  // tty_'s descriptor
};

class AbsentKeyboard final : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  void DiscardPendingKeys() override {}
  int ReadKey(int) override { return -1; }
  int ReadLine(char*, int) override { return 0; }
  bool available() const override { return false; }
};

}  // namespace

std::unique_ptr<Keyboard> OpenTerminalKeyboard() {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return NoKeyboard();
  return std::make_unique<TtyKeyboard>(std::move(tty));
}

std::unique_ptr<Keyboard> NoKeyboard() { return std::make_unique<AbsentKeyboard>(); }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void ClearScreen() {
  if (!StdoutIsTerminal()) return;
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
}

}  // namespace vxfer::platform
