// Writing extracted files safely.
#include "unz_extract.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "izip_common.h"

namespace izip {

namespace {

// A single write may take only part of the data: if 600 of 1000 bytes are accepted, the loop goes
// on with the remaining 400. A call interrupted by a signal is repeated.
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

// An exhausted disk quota counts as a full disk. The guard is there because not every platform
// defines that error.
bool IsDiskFull(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

int WriteErrorResult(int error) {
  return IsDiskFull(error) ? IZ_UNZ_DISK_FULL : IZ_UNZ_SEVERE_ERROR;
}

// Separates data that is damaged in the archive from failures of memory or of reading itself.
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
  // Saved before a second attempt can replace the archive's error. If the password then fails, the
  // code still says that one was needed, and the entry is skipped as a password problem.
  const int code = zip_error_code_zip(zip_get_error(archive));
  IzPrintFn print = callbacks != nullptr ? callbacks->print : nullptr;
  // The user is asked once per entry. A zero answer or an empty password counts as none given.
  if (code == ZIP_ER_NOPASSWD && callbacks != nullptr && callbacks->password != nullptr) {
    char password[IZIP_PASSWORD_CAPACITY] = {};
    if (callbacks->password(password, sizeof password, "Enter password: ", display_name) != 0 &&
        password[0] != '\0') {
      file = zip_fopen_index_encrypted(archive, index, 0, password);
      if (file != nullptr) return file;
    }
  }
  // This case and the next leave fatal unset, so Extract goes on with the following entry; other
  // open errors end the extraction.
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

// Opens one component at a time, each relative to the folder opened just before, so each step is
// checked on its own. On failure the folders already created remain.
int ExtractionFolder::OpenSubfolder(const std::vector<std::string>& parts, std::size_t count,
                                    Folder* subfolder) const {
  Folder current;
  const Folder* at = &root_;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    Folder next;
    if (const int error = at->OpenChild(parts[i], &next); error != 0) return error;
    current = std::move(next);
    at = &current;
  }
  // With no components the root itself is meant. It must stay open for later entries and cannot be
  // moved out, so a second handle is opened through ".".
  if (at == &root_) return root_.OpenChild(".", subfolder);  // the extraction folder itself
  *subfolder = std::move(current);
  return 0;
}

// The existing file and the password are dealt with before a temporary file is created, so an
// entry that is kept or skipped leaves nothing to clean up.
ExtractOutcome ExtractFile(zip_t* archive, zip_uint64_t index, const zip_stat_t& entry,
                           const Folder& folder, const std::string& name, const char* display_name,
                           bool overwrite, const IzUnzipCallbacks* callbacks,
                           std::vector<char>& buffer) {
  ExtractOutcome outcome;
  IzPrintFn print = callbacks != nullptr ? callbacks->print : nullptr;
  if (const Folder::Entry existing = folder.Look(name); existing != Folder::Entry::kNothing) {
    // Overwriting applies to files only: a folder in the way stops the extraction even when
    // overwrite is set.
    if (existing == Folder::Entry::kFolder) {
      Say(print, "error: %s is a folder, not replaced\n", display_name);
      outcome.result = IZ_UNZ_SEVERE_ERROR;
      outcome.fatal = true;
      return outcome;
    }
    if (!overwrite) {
      // Without a callback, or with an answer other than yes, the existing file stays.
      const bool replace = callbacks != nullptr && callbacks->replace != nullptr &&
                           callbacks->replace(display_name) == IZ_REPLACE_YES;
      if (!replace) return outcome;  // kept: not written, not an error
    }
  }

  zip_file_t* file = OpenEntry(archive, index, display_name, callbacks, &outcome);
  if (file == nullptr) return outcome;

  std::string temporary;
  const int fd = folder.CreateTemporary(&temporary);
  if (fd < 0) {
    Say(print, "error: cannot create a file for %s\n", display_name);
    zip_fclose(file);
    // A negative descriptor carries the error number, so the sign is turned back before it is
    // mapped.
    outcome.result = WriteErrorResult(-fd);
    outcome.fatal = true;
    return outcome;
  }
  std::uint64_t total = 0;
  while (true) {
    // A checksum mismatch also arrives here as a negative count, once the data has been read to
    // its end. The file can therefore be judged only after the loop.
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
  // Skipped after an earlier failure, so the first error is the one returned. With 5000 bytes
  // recorded and 4096 read, the entry is a format error.
  if (outcome.result == IZ_UNZ_OK && (entry.valid & ZIP_STAT_SIZE) != 0 && total != entry.size) {
    Say(print, "error: %s: data shorter or longer than recorded\n", display_name);
    outcome.result = IZ_UNZ_FORMAT_ERROR;
  }
  // Set after the last write, since a later write would move the time forward again, and while the
  // descriptor is still open.
  if (outcome.result == IZ_UNZ_OK && (entry.valid & ZIP_STAT_MTIME) != 0) {
    SetModifiedTime(fd, entry.mtime);
  }
  // Closing may report a write error that was delayed until now, so it must come before the
  // rename. It also runs after a failure, to release the descriptor.
  if (::close(fd) != 0 && outcome.result == IZ_UNZ_OK) outcome.result = WriteErrorResult(errno);
  if (outcome.result == IZ_UNZ_OK) {
    if (const int error = folder.Rename(temporary, name); error != 0) {
      Say(print, "error: cannot place %s\n", display_name);
      outcome.result = WriteErrorResult(error);
    }
  }
  // From the temporary file onwards each failure is fatal, unlike a missing password or an
  // unsupported method.
  if (outcome.result != IZ_UNZ_OK) {
    folder.Remove(temporary);
    outcome.fatal = true;
    return outcome;
  }
  outcome.written = true;
  return outcome;
}

}  // namespace izip
