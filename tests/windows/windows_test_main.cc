// Entry of the Windows tests. Run as `vxfer_windows_tests --hold FILE READY`, it is instead the
// other process of the share-mode tests: it opens FILE (sharing reads and writes with others, as
// an ordinary editor does), creates READY, and keeps the file open until it is ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) {
    HANDLE file =
        CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(ready);
    Sleep(60000);  // ended by the test long before
    CloseHandle(file);
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
