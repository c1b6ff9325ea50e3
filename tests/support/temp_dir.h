// A scoped temporary folder for one test: created empty, removed with everything in it.
#pragma once

#include <cstdio>
#include <string>

namespace vxfer::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for tests.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
// Everything written so far to a temporary stream (it is flushed and read from its start).
std::string ReadStream(std::FILE* stream);

}  // namespace vxfer::testing
