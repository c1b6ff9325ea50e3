// Share modes of the system's files: a file another process has open cannot be opened with no
// sharing, and the system reports that as a sharing violation.
#include <windows.h>

#include "platform/file_access.h"

namespace vxfer::platform {

int FileErrorCause(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NO_MORE_FILES:
    case ERROR_OPEN_FAILED:
      return kCauseNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_WRONG_DISK:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return kCauseBadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return kCauseTooManyOpen;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_CANNOT_MAKE:
      return kCauseAccessDenied;
    case ERROR_BAD_FORMAT:
    case ERROR_NOT_DOS_DISK:
    case ERROR_BAD_DEV_TYPE:
      return kCauseInvalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return kCauseRemoveCurrentDir;
    case ERROR_NO_SPOOL_SPACE:
      return kCauseDirectoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_BAD_LENGTH:
    case ERROR_SECTOR_NOT_FOUND:
      return kCauseBadSeek;
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return kCauseHardwareIo;
    case ERROR_SHARING_VIOLATION:
      return kCauseSharingViolation;
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
      return kCauseLockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kCauseDiskFull;
    case ERROR_HANDLE_EOF:
      return kCauseEndOfFile;
    default:
      return kCauseOther;
  }
}

int ExclusiveOpenCause(const std::string& path) {
  // Share mode 0: the open fails with a sharing violation while any other handle to the file is
  // open, and no other process can open it while this one is.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileErrorCause(static_cast<int>(GetLastError()));
  CloseHandle(file);
  return 0;
}

}  // namespace vxfer::platform
