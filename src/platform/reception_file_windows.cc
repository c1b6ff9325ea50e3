// Fresh work files and the publication of a received file, over the C runtime and the system's
// replacing rename.
#include <windows.h>
// windows.h first.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/reception_file.h"

namespace vxfer::platform {

UniqueFd CreateFreshFile(const char* path) { return CreateFresh(path); }

bool PublishFile(const std::string& temporary, const std::string& target) {
  // The C runtime's rename refuses an existing target: the system's move replaces it in one step.
  if (!MoveFileExA(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    ::_unlink(temporary.c_str());
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : EIO;
    return false;
  }
  return true;
}

bool FlushFile(int fd) { return ::_commit(fd) == 0; }

// The system writes the file's pages behind on its own; _commit at the volume's end waits for
// them.
void StartWriteback(int) {}

bool ReserveSpace(int, std::int64_t) { return false; }

bool FlushFolderOf(const std::string& path) {
  // A folder cannot be opened for flushing without backup rights; NTFS journals its entries,
  // and the publication's move is made write-through (MOVEFILE_WRITE_THROUGH).
  (void)path;
  return true;
}

// The lock file is opened without sharing: a second opener meets a sharing violation. The
// system removes it when the last handle closes, however the process ends.
ReceptionLock::ReceptionLock(std::string path) : path_(std::move(path)) {
  const HANDLE file =
      CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    state_ = error == ERROR_SHARING_VIOLATION ? State::kBusy : State::kFailed;
    errno = EACCES;
    return;
  }
  fd_ = UniqueFd(::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY));
  if (!fd_.valid()) {
    CloseHandle(file);
    return;
  }
  state_ = State::kHeld;
}

ReceptionLock::~ReceptionLock() = default;

ssize_t CopyFileChunk(int in, int out, std::span<char> buffer, bool* write_failed) {
  *write_failed = false;
  const ssize_t n = ReadFull(in, buffer.data(), buffer.size());
  if (n <= 0) return n;
  if (!WriteFull(out, buffer.data(), static_cast<std::size_t>(n))) {
    *write_failed = true;
    return -1;
  }
  return n;
}

}  // namespace vxfer::platform
