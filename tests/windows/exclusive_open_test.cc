// The exclusive open of a file about to be sent, with the system's share modes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_access.h"
#include "scratch_folder.h"

namespace vxfer::platform {
namespace {

using testing_windows::ScratchFolder;

// Another process that holds `file` open (this test program started with --hold).
class HoldingProcess {
 public:
  HoldingProcess(const std::string& file, const std::string& ready) {
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = "\"" + std::string(self) + "\" --hold \"" + file + "\" \"" + ready + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      return;
    }
    for (int i = 0; i < 200 && GetFileAttributesA(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
      Sleep(50);
    }
    started_ = GetFileAttributesA(ready.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  ~HoldingProcess() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(ExclusiveOpen, CausesOfPathsThatCannotBeOpened) {
  ScratchFolder folder;
  folder.Write("free.txt", "record\r\n");
  CreateDirectoryA(folder.File("sub").c_str(), nullptr);
  struct Case {
    std::string path;
    int cause;
  } cases[] = {
      {folder.File("free.txt"), 0},
      {folder.File("missing.txt"), kCauseNotFound},
      {folder.File("missing\\file.txt"), kCauseBadPath},
      {folder.File("sub"), kCauseAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(ExclusiveOpenCause(c.path), c.cause) << c.path;
}

TEST(ExclusiveOpen, FileHeldByAnotherProcessIsASharingViolation) {
  ScratchFolder folder;
  const std::string file = folder.Write("held.txt", "record\r\n");
  {
    HoldingProcess other(file, folder.File("ready"));
    ASSERT_TRUE(other.started());
    EXPECT_EQ(ExclusiveOpenCause(file), kCauseSharingViolation);
  }
  // Once the other process is gone the file is free again.
  EXPECT_EQ(ExclusiveOpenCause(file), 0);
}

TEST(ExclusiveOpen, NoOtherOpenerWhileTheProbeHoldsTheFile) {
  // The probe's own open shares nothing: while a handle without sharing is open, a reader that
  // asks to share is refused too (the same rule keeps a writer out during the probe).
  ScratchFolder folder;
  const std::string file = folder.Write("f.txt", "x");
  HANDLE exclusive = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ExclusiveOpenCause(file), kCauseSharingViolation);
  CloseHandle(exclusive);
}

TEST(FileErrorCause, SystemErrorCodesMapToTheCauses) {
  struct Case {
    int error, cause;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, kCauseNotFound},
      {ERROR_PATH_NOT_FOUND, kCauseBadPath},
      {ERROR_TOO_MANY_OPEN_FILES, kCauseTooManyOpen},
      {ERROR_ACCESS_DENIED, kCauseAccessDenied},
      {ERROR_SHARING_VIOLATION, kCauseSharingViolation},
      {ERROR_LOCK_VIOLATION, kCauseLockViolation},
      {ERROR_DISK_FULL, kCauseDiskFull},
      {ERROR_HANDLE_EOF, kCauseEndOfFile},
      {ERROR_CRC, kCauseHardwareIo},
      {ERROR_NOT_ENOUGH_MEMORY, kCauseOther},
  };
  for (const Case& c : cases) EXPECT_EQ(FileErrorCause(c.error), c.cause) << c.error;
}

}  // namespace
}  // namespace vxfer::platform
