// The program files and the configuration routine D downloads.
#include "stores/download_store.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"
#include "stores/local_dates.h"
#include "stores/state_folder.h"

namespace vxfer::server {
namespace {

namespace fs = std::filesystem;

}  // namespace

bool DownloadStore::Place(const std::string& source, const std::string& folder,
                          const std::string& protocol, bool replace, std::string* error) {
  std::error_code ec;
  const fs::path final_folder(folder);
  // Appended piece by piece: GCC 12 at -O3 takes "." + name for an overlapping copy.
  std::string staging_name(".");
  staging_name += final_folder.filename().string();
  staging_name += ".tmp";
  const fs::path staging = final_folder.parent_path() / staging_name;
  fs::remove_all(staging, ec);
  // Owner-only like every store of the state folder, whatever the umask.
  if (!MakeFolders(staging.string())) {
    if (error) *error = "cannot create " + staging.string() + ": " + std::strerror(errno);
    return false;
  }
  const auto size = fs::file_size(source, ec);
  if (!ec) fs::copy_file(source, staging / "data", fs::copy_options::overwrite_existing, ec);
  // The copy takes the source's permissions: the store is the server's alone.
  if (!ec) fs::permissions(staging / "data", fs::perms::owner_read | fs::perms::owner_write, ec);
  const std::string meta =
      "protocol=" + protocol + "\nname=" + fs::path(source).filename().string() +
      "\nsize=" + std::to_string(ec ? 0 : size) + "\nplaced=" + LocalStamp() + "\n";
  if (ec || !platform::ReplaceFile((staging / "meta").string(), meta, 0600, error)) {
    if (ec && error) *error = "cannot copy " + source + ": " + ec.message();
    fs::remove_all(staging, ec);
    return false;
  }
  // The configuration is replaced, its cached compressed form with it; a program entry is
  // never written over (its protocol number was given before).
  if (replace) {
    fs::remove_all(final_folder, ec);
  } else if (fs::exists(final_folder, ec) || ec) {
    if (error)
      *error =
          final_folder.string() + " already exists: protocol " + protocol + " was given before";
    fs::remove_all(staging, ec);
    return false;
  }
  fs::rename(staging, final_folder, ec);
  if (ec) {
    if (error) *error = "cannot place " + final_folder.string() + ": " + ec.message();
    fs::remove_all(staging, ec);
    return false;
  }
  return true;
}

bool DownloadStore::PlaceProgram(const std::string& source, const std::string& protocol,
                                 std::string* error) {
  if (!IsPlainName(protocol, 8)) {
    if (error) *error = "bad protocol number";
    return false;
  }
  return Place(source, folder_ + "/program/" + protocol, protocol, false, error);
}

bool DownloadStore::PlaceConfiguration(const std::string& source, std::string* error) {
  return Place(source, folder_ + "/configuration", "", true, error);
}

std::optional<AwaitingFile> DownloadStore::Entry(const std::string& folder,
                                                 const std::string& protocol) const {
  std::error_code ec;
  const fs::path data = fs::path(folder) / "data";
  if (!fs::is_regular_file(data, ec)) return std::nullopt;
  AwaitingFile file;
  file.protocol = protocol;
  file.target.assign(1, '*');  // not = "*": GCC 12 reports a false -Wrestrict on it
  file.data_path = data.string();
  const auto size = fs::file_size(data, ec);
  file.size = ec ? 0 : static_cast<std::int64_t>(size);
  file.name = "data";
  return file;
}

std::optional<AwaitingFile> DownloadStore::Program(const std::string& protocol) const {
  if (protocol.size() != 8 || !IsPlainName(protocol, 8)) return std::nullopt;
  return Entry(folder_ + "/program/" + protocol, protocol);
}

std::optional<AwaitingFile> DownloadStore::Configuration() const {
  return Entry(folder_ + "/configuration", "");
}

}  // namespace vxfer::server
