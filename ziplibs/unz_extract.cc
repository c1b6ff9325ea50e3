// Writing extracted files safely.
#include "unz_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "izip_common.h"

namespace izip {

namespace {

int OpenFolderAt(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes `path` and its missing parents (like mkdir -p).
int MakeFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string prefix = path.substr(0, i);
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
  }
  return 0;
}

// Creates a new, empty temporary file in `folder_fd`; *name receives its name.
int CreateTemporary(int folder_fd, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char text[64];
    std::snprintf(text, sizeof text, ".izt%ld.%u.%ld", static_cast<long>(::getpid()),
                  counter.fetch_add(1), static_cast<long>(::time(nullptr)));
    const int fd =
        ::openat(folder_fd, text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *name = text;
      return fd;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int WriteErrorResult(int error) {
  return (error == ENOSPC || error == EDQUOT) ? IZ_UNZ_DISK_FULL : IZ_UNZ_SEVERE_ERROR;
}

int ReadErrorResult(int code) {
  switch (code) {
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return IZ_UNZ_FORMAT_ERROR;
    case ZIP_ER_MEMORY:
      return IZ_UNZ_NO_MEMORY;
    default:
      return IZ_UNZ_SEVERE_ERROR;
  }
}

// Opens the entry's data, asking for a password when it is encrypted.
zip_file_t* OpenEntry(zip_t* archive, zip_uint64_t index, const char* display_name,
                      const IzUnzipCallbacks* callbacks, ExtractOutcome* outcome) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file != nullptr) return file;
  const int code = zip_error_code_zip(zip_get_error(archive));
  IzPrintFn print = callbacks != nullptr ? callbacks->print : nullptr;
  if (code == ZIP_ER_NOPASSWD && callbacks != nullptr && callbacks->password != nullptr) {
    char password[IZIP_PASSWORD_CAPACITY] = {};
    if (callbacks->password(password, sizeof password, "Enter password: ", display_name) != 0 &&
        password[0] != '\0') {
      file = zip_fopen_index_encrypted(archive, index, 0, password);
      if (file != nullptr) return file;
    }
  }
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD) {
    Say(print, "skipping: %s (no usable password)\n", display_name);
    outcome->result = IZ_UNZ_BAD_PASSWORD;
  } else if (code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP) {
    Say(print, "skipping: %s (unsupported method)\n", display_name);
    outcome->result = IZ_UNZ_UNSUPPORTED;
  } else {
    Say(print, "error: cannot read %s: %s\n", display_name, zip_strerror(archive));
    outcome->result = IZ_UNZ_SEVERE_ERROR;
    outcome->fatal = true;
  }
  return nullptr;
}

}  // namespace

ExtractionFolder::~ExtractionFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int ExtractionFolder::Open(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0) return 0;
  if (errno != ENOENT) return errno;
  if (const int error = MakeFolders(path); error != 0) return error;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0 ? 0 : errno;
}

int ExtractionFolder::OpenSubfolder(const std::vector<std::string>& parts,
                                    std::size_t count) const {
  int current = ::dup(fd_);
  if (current < 0) return -errno;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    int next = OpenFolderAt(current, parts[i].c_str());
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        ::close(current);
        return -error;
      }
      next = OpenFolderAt(current, parts[i].c_str());
    }
    const int error = errno;
    ::close(current);
    if (next < 0) return -error;  // ELOOP or ENOTDIR: a link or a file stands in the way
    current = next;
  }
  return current;
}

ExtractOutcome ExtractFile(zip_t* archive, zip_uint64_t index, const zip_stat_t& entry,
                           int folder_fd, const std::string& name, const char* display_name,
                           bool overwrite, const IzUnzipCallbacks* callbacks,
                           std::vector<char>& buffer) {
  ExtractOutcome outcome;
  IzPrintFn print = callbacks != nullptr ? callbacks->print : nullptr;
  struct stat existing {};
  if (::fstatat(folder_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      Say(print, "error: %s is a folder, not replaced\n", display_name);
      outcome.result = IZ_UNZ_SEVERE_ERROR;
      outcome.fatal = true;
      return outcome;
    }
    if (!overwrite) {
      const bool replace = callbacks != nullptr && callbacks->replace != nullptr &&
                           callbacks->replace(display_name) == IZ_REPLACE_YES;
      if (!replace) return outcome;  // kept: not written, not an error
    }
  }

  zip_file_t* file = OpenEntry(archive, index, display_name, callbacks, &outcome);
  if (file == nullptr) return outcome;

  std::string temporary;
  const int fd = CreateTemporary(folder_fd, &temporary);
  if (fd < 0) {
    Say(print, "error: cannot create a file for %s\n", display_name);
    zip_fclose(file);
    outcome.result = WriteErrorResult(-fd);
    outcome.fatal = true;
    return outcome;
  }
  std::uint64_t total = 0;
  while (true) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      Say(print, "error: %s: %s\n", display_name, zip_file_strerror(file));
      outcome.result = ReadErrorResult(zip_error_code_zip(zip_file_get_error(file)));
      break;
    }
    if (n == 0) break;
    if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
      Say(print, "error: cannot write %s\n", display_name);
      outcome.result = WriteErrorResult(errno);
      break;
    }
    total += static_cast<std::uint64_t>(n);
  }
  zip_fclose(file);
  if (outcome.result == IZ_UNZ_OK && (entry.valid & ZIP_STAT_SIZE) != 0 && total != entry.size) {
    Say(print, "error: %s: data shorter or longer than recorded\n", display_name);
    outcome.result = IZ_UNZ_FORMAT_ERROR;
  }
  if (outcome.result == IZ_UNZ_OK && (entry.valid & ZIP_STAT_MTIME) != 0) {
    const struct timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
    (void)::futimens(fd, times);
  }
  if (::close(fd) != 0 && outcome.result == IZ_UNZ_OK) outcome.result = WriteErrorResult(errno);
  if (outcome.result == IZ_UNZ_OK &&
      ::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0) {
    Say(print, "error: cannot place %s\n", display_name);
    outcome.result = WriteErrorResult(errno);
  }
  if (outcome.result != IZ_UNZ_OK) {
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    outcome.fatal = true;
    return outcome;
  }
  outcome.written = true;
  return outcome;
}

}  // namespace izip
