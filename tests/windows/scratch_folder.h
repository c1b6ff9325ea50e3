// A fresh folder under the system's temporary folder, removed with its files at the end.
#pragma once

#include <string>

namespace vxfer::testing_windows {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's full path, with its drive letter and without a trailing backslash.
  const std::string& path() const { return path_; }
  // path() + "\" + name.
  std::string File(const std::string& name) const;
  // Creates the file `name` with `contents`; returns its full path.
  std::string Write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

}  // namespace vxfer::testing_windows
