// Owning file descriptors and whole-count reads and writes over POSIX files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxfer::platform {

// Owns one file descriptor and closes it when destroyed. Movable, not copyable.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership and returns the descriptor.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the owned descriptor (if any) and takes fd. Returns false when close() failed, which
  // for a file being written can mean that data did not reach the disk.
  bool Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens for reading (O_RDONLY | O_CLOEXEC). Invalid on failure, errno set.
UniqueFd OpenForReading(const char* path);
// Opens a work file the program made itself for reading, never through a symbolic link
// (O_RDONLY | O_CLOEXEC | O_NOFOLLOW), its bytes exactly as stored. Invalid on failure, errno set.
UniqueFd OpenWorkFileForReading(const char* path);
// Creates or truncates for writing (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) with the given
// permission bits (before the umask). Invalid on failure, errno set.
UniqueFd CreateForWriting(const char* path, int permissions);
// Creates or truncates for writing, readable and writable by its owner only: a file that stood
// under the name with wider permissions is narrowed too, whatever the umask. A symbolic link is
// followed, as by CreateForWriting. For files that hold secrets. Invalid on failure, errno set.
// On Windows a file has no owner-only mode bits (its access is the folder's access list): there it
// is created or truncated as by CreateForWriting.
UniqueFd CreateOwnerOnly(const char* path);
// Empties the existing file at path (through a symbolic link, the file it names), creating
// nothing. True when it is empty; false with errno set (ENOENT when no file is there).
bool EmptyFile(const char* path);
// Creates a work file fresh: whatever stands under the name (a file, a symlink) is removed, then
// the file is created exclusively, never through a symlink, readable and writable by its owner
// only. A file someone else planted or still holds open is thus never reused, and a symlink never
// redirects the write. Invalid on failure, errno set (EEXIST when a name reappeared in between).
UniqueFd CreateFresh(const char* path);
// Creates a work file only when nothing stands under the name (a file, a symbolic link, even one
// that points nowhere), for writing, owner-only; CreateFresh after the name was cleared. Invalid
// on failure, errno set (EEXIST when the name is taken). On Windows it is the system's create-new
// with reparse points opened as themselves (a link or junction under the name takes it), and the
// file's access is its folder's: there are no owner-only mode bits.
UniqueFd CreateNew(const char* path);
// Creates a file without a name in `folder`, open for reading and writing, owner-only: it
// vanishes when closed, whatever happens to the program. Invalid (errno set) where the system or
// the file system has no such files; the caller then does without.
UniqueFd CreateUnnamedFile(const std::string& folder);

// True when the path itself is a symbolic link (not followed). False when it is anything else or
// missing.
[[nodiscard]] bool IsSymbolicLink(const char* path);

// Where a symbolic link points (a relative target taken from the link's folder), or the path
// itself when it is not a link.
std::string LinkTarget(const std::string& path);

// Reads until `count` bytes are in, the file ends, or an error occurs. Returns the bytes read
// (less than count only at the end of the file), or -1 with errno set when nothing could be read
// because of an error. Interrupted calls are retried.
ssize_t ReadFull(int fd, void* buffer, std::size_t count);

// Reads up to `count` bytes from `offset` on, without using the file's position: calls of two
// threads on one descriptor do not disturb each other. On Linux the position stays where it was;
// on Windows it ends after the bytes read (the system moves it on a handle opened for plain,
// not overlapped, use). Returns as ReadFull.
ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset);

// Writes all `count` bytes. Returns false with errno set when the system refuses part of them
// (a write that makes no progress sets ENOSPC).
[[nodiscard]] bool WriteFull(int fd, const void* data, std::size_t count);

// Writes all `count` bytes from `offset` on, without using the file's position: calls of two
// threads on one descriptor, at different offsets, do not disturb each other. On Linux the
// position stays where it was; on Windows it ends after the bytes written (as ReadAt). Returns
// as WriteFull.
[[nodiscard]] bool WriteAt(int fd, const void* data, std::size_t count, std::int64_t offset);

// The line end of the text files written whole for the operator's scripts (the message file):
// CR LF on Windows, as its text-mode files have them; LF elsewhere.
std::string_view TextLineEnd();

// Replaces the file at path with data: written to a temporary file in the same folder, flushed
// to the disk, then renamed over path, so a reader sees the old or the new contents, never a
// part. mode: the permissions of the new file. False with a reason in *error (when given) and
// errno set.
[[nodiscard]] bool ReplaceFile(const std::string& path, std::string_view data, int mode,
                               std::string* error);

// Replaces the file at path with data as ReplaceFile does; 0 when it is written. Otherwise the
// system's error number, after whatever stood under the name has been removed (or, where the
// folder does not allow that, emptied), so that no earlier contents pass for this write's.
[[nodiscard]] int ReplaceOrClearFile(const std::string& path, std::string_view data, int mode);

// Replaces the work file at path with data through the temporary file `temporary` (in the same
// folder), created fresh (as CreateFresh), flushed to the disk, then renamed over path. Unlike
// ReplaceFile the temporary's name is fixed, so a run ended in between leaves only that one name,
// which the next write replaces and the removal of the work file takes away with it; for files
// that one run at a time writes. False with errno set (the temporary is then removed).
[[nodiscard]] bool ReplaceWorkFile(const std::string& path, const std::string& temporary,
                                   std::string_view data);

// Removes the file at path. True when it is gone (also when it was not there); false with errno
// set when the system refused.
bool RemoveFile(const std::string& path);

// The file's current position (where the next read or write of its descriptor happens), or -1
// with errno set.
std::int64_t FilePosition(int fd);

// Moves the file's position to `offset` bytes from its start. False with errno set.
[[nodiscard]] bool SetFilePosition(int fd, std::int64_t offset);

// The size of the open file in bytes, or -1 with errno set.
std::int64_t FileSize(int fd);

// Flushes a folder's entries to the disk, so that files created, renamed or removed in it stay
// so after a power loss. False with errno set on failure.
bool SyncFolder(const std::string& path);

}  // namespace vxfer::platform
