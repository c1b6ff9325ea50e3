// State folder layout and atomic file writes.
#include "stores/state_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/file_io.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {
namespace {

// Everything the server keeps is its own: what institutions sent, the operators, the log.
constexpr mode_t kFolderPermissions = 0700;
// Bits no entry of the state folder keeps: nobody but the server's account reads or enters it.
constexpr auto kOthersBits = std::filesystem::perms::group_all | std::filesystem::perms::others_all;

// Entries an older version made readable by others (program downloads, their folders, the zip
// archives of outbox files) lose those bits, as the stores themselves are made owner-only. The
// server may be at work meanwhile: an entry that goes while the walk passes is no fault.
bool StripOthersBits(const std::string& store, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_error;
    const fs::file_status status = it->symlink_status(entry_error);
    if (entry_error || fs::is_symlink(status) ||
        (status.permissions() & kOthersBits) == fs::perms::none) {
      continue;
    }
    fs::permissions(it->path(), kOthersBits, fs::perm_options::remove, entry_error);
    if (entry_error && entry_error != std::errc::no_such_file_or_directory) {
      if (error) {
        *error = "cannot make " + it->path().string() + " owner-only: " + entry_error.message();
      }
      return false;
    }
  }
  return true;
}

std::string NameOfUser(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

}  // namespace

std::string StateFolder::DefaultKeyFile() const { return root_ + "/" + kServerKeyFileName; }

bool StateFolder::EnsureLayout(std::string* error) const {
  for (const std::string& folder : {root_, ReceivedFolder(), AwaitingFolder(), DownloadsFolder(),
                                    DownloadsFolder() + "/program"}) {
    if (!MakeFolders(folder)) {
      if (error) *error = "cannot create folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    // A folder made by an older version (or by hand) is made owner-only too.
    if (::chmod(folder.c_str(), kFolderPermissions) != 0) {
      if (error) *error = "cannot make folder " + folder + " owner-only: " + std::strerror(errno);
      return false;
    }
  }
  return StripOthersBits(DownloadsFolder(), error) && StripOthersBits(AwaitingFolder(), error);
}

std::optional<std::string> ReadStateFile(const std::string& path, std::string* error) {
  if (error) error->clear();
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno != ENOENT && error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ActAsStateOwner(const std::string& state_dir, std::string* error) {
  struct stat st {};
  if (::geteuid() != 0 || ::stat(state_dir.c_str(), &st) != 0 || st.st_uid == 0) return true;
  const std::string owner = NameOfUser(st.st_uid);
  const passwd* pw = ::getpwuid(st.st_uid);
  const bool switched =
      (pw != nullptr ? ::initgroups(pw->pw_name, st.st_gid) : ::setgroups(0, nullptr)) == 0 &&
      ::setgid(st.st_gid) == 0 && ::setuid(st.st_uid) == 0;
  if (!switched) {
    if (error) {
      *error = "cannot act as " + owner + ", the owner of " + state_dir + " (" +
               std::strerror(errno) + "): run the command as that account (runuser -u " + owner +
               " -- vxfer-server ...)";
    }
    return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    partial = path.substr(0, end);
    if (!partial.empty() && ::mkdir(partial.c_str(), kFolderPermissions) != 0 && errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vxfer::server
