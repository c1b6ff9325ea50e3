// A reception's hold on its target: one holder at a time, the lock file gone when released, and
// a lock file a killed run left behind taken over.
#include <gtest/gtest.h>

#include "platform/reception_file.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

using platform::ReceptionLock;
using testing::FileExists;

TEST(ReceptionLock, OneHolderAtATimeAndNothingLeftWhenReleased) {
  testing::TempDir dir;
  const std::string path = dir.File("alvo.txt.tml");
  {
    ReceptionLock first(path);
    ASSERT_EQ(first.state(), ReceptionLock::State::kHeld);
    // Another holder (another open of the file, as another process makes) is refused at once.
    ReceptionLock second(path);
    EXPECT_EQ(second.state(), ReceptionLock::State::kBusy);
    EXPECT_TRUE(FileExists(path));
  }
  EXPECT_FALSE(FileExists(path));
  // A lock file left by a run that was killed holds nothing: taken over, and removed after.
  testing::WriteFile(path, "");
  {
    ReceptionLock again(path);
    EXPECT_EQ(again.state(), ReceptionLock::State::kHeld);
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(ReceptionLock, AFolderThatIsNotThereFails) {
  testing::TempDir dir;
  ReceptionLock lock(dir.File("nada/alvo.txt.tml"));
  EXPECT_EQ(lock.state(), ReceptionLock::State::kFailed);
}

}  // namespace
}  // namespace vxfer
