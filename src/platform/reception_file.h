// Files a reception writes: work files created fresh (whatever stands under the name is removed
// first, then the file is created exclusively, without following a symbolic link, owner-only),
// and the publication of a finished file under its final name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/file_io.h"

namespace vxfer::platform {

// Removes whatever file stands at path and creates it anew for writing (O_EXCL | O_NOFOLLOW,
// 0600). Invalid on failure, errno set.
UniqueFd CreateFreshFile(const char* path);

// Gives the finished temporary file the permissions an ordinary new file would have (0666 less
// the umask) and renames it to target, replacing a file of that name in one step. False with
// errno set; the temporary is then removed.
bool PublishFile(const std::string& temporary, const std::string& target);

// Flushes what was written to the open file to the disk (its data and the size it now has), so
// that it is there after a power loss. False with errno set.
[[nodiscard]] bool FlushFile(int fd);

// Asks the system to start writing the file's dirty pages to the disk now, without waiting for
// them: the flush at the end of a volume then finds little left to write. Only a hint; nothing
// is reported.
void StartWriteback(int fd);

// Sets aside room on the disk for the first `bytes` of the open file without changing its size
// or contents, so that writing them later cannot fail for want of space. False when the disk
// lacks the room or the file system cannot set room aside (Windows: never tried).
bool ReserveSpace(int fd, std::int64_t bytes);

// Flushes the entries of the folder that holds `path` (files created, renamed or removed in it)
// to the disk. False with errno set.
[[nodiscard]] bool FlushFolderOf(const std::string& path);

// A reception's hold on its target: a lock file beside it that one process at a time holds, for
// as long as the object lives, so that two receptions into one target never work on the same
// work files. It is removed when released (also when the process ends abruptly on Windows; on
// POSIX a lock file left by a killed run is taken over and removed by the next one).
class ReceptionLock {
 public:
  enum class State { kHeld, kBusy, kFailed };
  // Takes the lock file at `path` without waiting: kHeld, kBusy when another process holds it,
  // kFailed (errno set) when it cannot be made or locked.
  explicit ReceptionLock(std::string path);
  ~ReceptionLock();
  ReceptionLock(const ReceptionLock&) = delete;
  ReceptionLock& operator=(const ReceptionLock&) = delete;

  State state() const { return state_; }

 private:
  std::string path_;
  UniqueFd fd_;
  State state_ = State::kFailed;
};

// Copies up to buffer.size() bytes from in's position to out's, both advanced: inside the
// kernel where it can (no pass through the program's memory), else through `buffer`. The
// bytes copied, 0 at the end of `in`, or -1 with errno set and *write_failed telling whether
// writing (rather than reading) failed.
ssize_t CopyFileChunk(int in, int out, std::span<char> buffer, bool* write_failed);

}  // namespace vxfer::platform
