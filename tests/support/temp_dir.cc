// Scoped temporary folders and whole-file helpers.
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vxfer::testing {

// Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
// deletes it with its contents on destruction. The helpers beside it move whole files in binary
// mode, so CR LF and zero bytes pass unchanged.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base ? base : "/tmp") + "/vxfer-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X characters in place, so the pattern is now the real path.
  path_ = pattern;
}

TempDir::~TempDir() {
  // A destructor must not throw, so the file system calls report through this code and its value
  // is ignored.
  std::error_code ec;
  // Tests may leave read-only files or folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a folder only when it steps on, so granting access here first lets it
    // reach the contents.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string ReadStream(std::FILE* stream) {
  // Buffered writes must reach the stream before it is read back. The loop below runs to the end
  // of the stream, so text written later follows what is already there.
  std::fflush(stream);
  std::rewind(stream);
  std::string all;
  char chunk[512];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0) all.append(chunk, n);
  return all;
}

}  // namespace vxfer::testing
