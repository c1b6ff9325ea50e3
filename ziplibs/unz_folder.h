// A folder that extracted files are written into, held so that every name is resolved inside it
// and never through a symbolic link. One implementation per system: an open descriptor and the
// *at calls on POSIX systems (unz_folder.cc), the folder's checked path on Windows
// (unz_folder_windows.cc).
#pragma once

#include <ctime>
#include <string>

namespace izip {

class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens `path` ("." when empty), creating it and its missing parents. 0 or an errno value.
  int Open(const std::string& path);

  // Opens the folder `name` inside this one into *child, creating it when missing. Anything else
  // standing under the name (a file, a symbolic link) is refused. 0 or an errno value.
  int OpenChild(const std::string& name, Folder* child) const;

  // What stands under `name` inside this folder (a symbolic link is not followed).
  enum class Entry { kNothing, kFolder, kOther };
  Entry Look(const std::string& name) const;

  // Creates a new, empty file under a fresh temporary name; *name receives it. An open file
  // descriptor (binary, not inherited), or -errno.
  int CreateTemporary(std::string* name) const;

  // Gives the file `from` the name `to`, replacing a file of that name. 0 or an errno value.
  int Rename(const std::string& from, const std::string& to) const;

  // Removes the file `name` (nothing happens when it is missing).
  void Remove(const std::string& name) const;

 private:
  int fd_ = -1;       // POSIX systems
  std::string path_;  // Windows, ending in a separator
};

// Sets the modification time of the open file `fd` (the access time too). Best effort.
void SetModifiedTime(int fd, std::time_t mtime);

}  // namespace izip
