// The console keyboard: a run without a console never waits for a key.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace vxfer::platform {
namespace {

// The tests run under ctest with no console attached, as a scheduled batch job does.
TEST(KeyboardWindows, WithoutAConsoleEveryWaitReturnsAtOnce) {
  auto keyboard = OpenTerminalKeyboard();
  if (keyboard->available()) GTEST_SKIP() << "run from a console";
  const std::int64_t start = MonotonicMillis();
  EXPECT_FALSE(keyboard->KeyPressed());
  EXPECT_EQ(keyboard->ReadKey(-1), -1);  // "without limit" too
  EXPECT_EQ(keyboard->ReadKey(30000), -1);
  char line[16];
  EXPECT_EQ(keyboard->ReadLine(line, sizeof line), 0);
  keyboard->DiscardPendingKeys();
  EXPECT_LT(MonotonicMillis() - start, 5000);
  EXPECT_FALSE(StdoutIsTerminal());
  ClearScreen();  // nothing to clear, nothing written
}

}  // namespace
}  // namespace vxfer::platform
