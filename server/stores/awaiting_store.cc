// The store of files awaiting reception.
#include "stores/awaiting_store.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/file_io.h"
#include "stores/local_dates.h"
#include "stores/operators_store.h"
#include "stores/state_folder.h"
#include "util/text_field.h"

namespace vxfer::server {
namespace {

namespace fs = std::filesystem;

// The text stored as the entry's "operator" value: "*" when the record has no name, which opens
// the file to every operator of the institution, otherwise "dependency/name". AddressedTo and
// FindFor compare against this exact form.
std::string TargetOf(const OperatorRecord& r) {
  return r.name.empty() ? "*" : r.dependency + "/" + r.name;
}

// Rebuilds an entry from its folder: the folder's name is the protocol and the "meta" file holds
// name=value lines. Lines with no '=' or with an unknown name are skipped, and a folder with no
// readable meta counts as no entry.
std::optional<AwaitingFile> ReadEntry(const fs::path& folder, const std::string& institution) {
  const auto meta = ReadWholeFile((folder / "meta").string());
  if (!meta) return std::nullopt;
  AwaitingFile file;
  file.protocol = folder.filename().string();
  file.institution = institution;
  file.data_path = (folder / "data").string();
  std::istringstream in(*meta);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits the line, so a value such as a file name "a=b.txt" comes back
    // whole.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (name == "operator") file.target = value;
    if (name == "document") file.document = value;
    if (name == "name") file.name = value;
    // The leading "0" turns an empty value into 0 instead of an exception from stoll; "0" + "120"
    // still reads as 120, since the base is ten.
    if (name == "size") file.size = std::stoll("0" + value);
    if (name == "placed") file.placed = value;
    // The state line alone decides whether the file counts as delivered; the "delivered" line only
    // carries the time.
    if (name == "state") file.delivered = value == "delivered";
    if (name == "delivered") file.delivered_at = value;
  }
  return file;
}

bool AddressedTo(const AwaitingFile& file, const OperatorRecord& who) {
  return file.target == "*" || file.target == who.dependency + "/" + who.name;
}

// Writes the lines ReadEntry parses, so a name changed here must change there too, or the field
// comes back with its default.
std::string MetaText(const AwaitingFile& file) {
  std::string meta = "operator=" + file.target + "\n";
  meta += "document=" + file.document + "\n";
  meta += "name=" + file.name + "\n";
  meta += "size=" + std::to_string(file.size) + "\n";
  meta += "placed=" + file.placed + "\n";
  meta += std::string("state=") + file.State() + "\n";
  if (file.delivered) meta += "delivered=" + file.delivered_at + "\n";
  return meta;
}

}  // namespace

// Deliver and the lookups run this before a text becomes part of a path: with '/' and '.' refused,
// an accepted text is a single folder name and cannot be "..".
bool IsPlainName(std::string_view text, std::size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool AwaitingStore::Deliver(std::string_view id20, std::string_view document,
                            const std::string& source, const std::string& protocol,
                            std::string* error) {
  const OperatorRecord who = RecordOfId20(id20);
  if (!IsPlainName(who.institution, 5) || !IsPlainName(protocol, 8)) {
    if (error) *error = "institution and protocol must be letters and digits";
    return false;
  }
  std::error_code ec;
  const fs::path institution = fs::path(folder_) / who.institution;
  // Staging sits beside the final folder so that the rename stays within one directory. Its dots
  // fail IsPlainName, which keeps FindFor and ListFor from picking up a half-built entry.
  const fs::path staging = institution / ("." + protocol + ".tmp");
  const fs::path final_folder = institution / protocol;
  if (fs::exists(final_folder, ec) || ec) {
    // A number given before, met again: the file stored under it is never written over.
    if (error)
      *error =
          final_folder.string() + " already exists: protocol " + protocol + " was given before";
    return false;
  }
  // From here each step runs only while ec is clear, so the first failure is the one reported
  // below.
  if (!MakeFolders(staging.string())) ec = std::error_code(errno, std::generic_category());
  const auto size = ec ? 0 : fs::file_size(source, ec);
  // Overwriting matters when an interrupted delivery left a staging folder with a data file
  // behind.
  if (!ec) fs::copy_file(source, staging / "data", fs::copy_options::overwrite_existing, ec);
  // The copy takes the source's permissions: the store is the server's alone.
  if (!ec) fs::permissions(staging / "data", fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) {
    if (error) *error = "cannot copy " + source + ": " + ec.message();
    fs::remove_all(staging, ec);
    return false;
  }
  AwaitingFile file;
  file.target = TargetOf(who);
  file.document = std::string(TrimRight(document));
  file.name = fs::path(source).filename().string();
  file.size = static_cast<std::int64_t>(size);
  file.placed = LocalStamp();
  const std::string meta = MetaText(file);
  // The meta goes in before the rename, so an entry that appears under its protocol already has
  // both its data and its description.
  if (!platform::ReplaceFile((staging / "meta").string(), meta, 0600, error)) {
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

// Picks the undelivered file with the lowest protocol among those addressed to the operator, by
// name or by "*". A blank document matches any document; a missing institution folder gives
// nullopt.
std::optional<AwaitingFile> AwaitingStore::FindFor(std::string_view id20,
                                                   std::string_view document) const {
  const OperatorRecord who = RecordOfId20(id20);
  if (!IsPlainName(who.institution, 5)) return std::nullopt;
  const std::string wanted_document(TrimRight(document));
  const std::string me = who.dependency + "/" + who.name;
  std::optional<AwaitingFile> best;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / who.institution, ec)) {
    const std::string protocol = entry.path().filename().string();
    if (protocol.size() != 8 || !IsPlainName(protocol, 8) || !entry.is_directory(ec)) continue;
    // Directory order is unspecified, so the lowest protocol is tracked here; both texts have
    // eight characters. With best at 00000012, entry 00000015 is passed over before its meta is
    // read.
    if (best && protocol >= best->protocol) continue;
    auto file = ReadEntry(entry.path(), who.institution);
    if (!file || file->delivered || (file->target != "*" && file->target != me)) continue;
    if (!wanted_document.empty() && file->document != wanted_document) continue;
    best = std::move(file);
  }
  return best;
}

// Derived from data_path, which ReadEntry fills in; for ".../00000012/data" it gives
// ".../00000012".
std::string AwaitingFile::Folder() const { return fs::path(data_path).parent_path().string(); }

// Unlike FindFor, this also returns files already delivered. An unknown protocol and a file
// addressed to another operator both give nullopt, so the caller cannot tell them apart.
std::optional<AwaitingFile> AwaitingStore::FindAddressed(std::string_view id20,
                                                         std::string_view protocol) const {
  const OperatorRecord who = RecordOfId20(id20);
  if (!IsPlainName(who.institution, 5) || protocol.size() != 8 || !IsPlainName(protocol, 8)) {
    return std::nullopt;
  }
  auto file =
      ReadEntry(fs::path(folder_) / who.institution / std::string(protocol), who.institution);
  if (!file || !AddressedTo(*file, who)) return std::nullopt;
  return file;
}

// Delivered files are listed as well, so a caller that wants only waiting ones must look at the
// delivered flag.
std::vector<AwaitingFile> AwaitingStore::ListFor(std::string_view id20) const {
  const OperatorRecord who = RecordOfId20(id20);
  std::vector<AwaitingFile> files;
  if (!IsPlainName(who.institution, 5)) return files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / who.institution, ec)) {
    const std::string protocol = entry.path().filename().string();
    if (protocol.size() != 8 || !IsPlainName(protocol, 8) || !entry.is_directory(ec)) continue;
    auto file = ReadEntry(entry.path(), who.institution);
    if (file && AddressedTo(*file, who)) files.push_back(std::move(*file));
  }
  std::sort(files.begin(), files.end(),
            [](const AwaitingFile& a, const AwaitingFile& b) { return a.protocol < b.protocol; });
  return files;
}

// Only the meta is replaced, with the data left in place, and FindFor skips the entry from then
// on. The caller's own AwaitingFile keeps its old state, and a second call overwrites the earlier
// stamp.
bool AwaitingStore::MarkDelivered(const AwaitingFile& file, const std::string& stamp,
                                  std::string* error) {
  AwaitingFile done = file;
  done.delivered = true;
  done.delivered_at = stamp;
  return platform::ReplaceFile((fs::path(file.Folder()) / "meta").string(), MetaText(done), 0600,
                               error);
}

}  // namespace vxfer::server
