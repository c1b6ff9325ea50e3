// Payloads of receptions: volumes, the compressed and zipped forms of outbox files, digests.
#include "protocol/outgoing_payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/compressor.h"
#include "platform/file_io.h"
#include "wire/crypto_interface.h"
#include "wire/record_format.h"

namespace vxfer::server {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 1 << 20;

// A name for a temporary beside `target` that no other session uses.
std::string TemporaryBeside(const std::string& target) {
  // The process id keeps processes apart and the atomic counter keeps the threads of one process
  // apart.
  static std::atomic<std::uint64_t> counter{0};
  return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Makes `target` once with `make` (into a temporary, then renamed). Its path, or empty.
template <typename Make>
std::string MadeOnce(const std::string& target, std::string* error, Make make) {
  std::error_code ec;
  // An existing target is taken as it stands, without a look at its source. That holds only
  // because a target gets its name by the rename below, after make has succeeded.
  if (fs::exists(target, ec)) return target;
  const std::string temporary = TemporaryBeside(target);
  if (!make(temporary)) {
    ::unlink(temporary.c_str());
    return {};
  }
  // Two sessions may both get here for one target: each has written its own temporary, and the
  // later rename replaces the earlier file in one step, so a reader sees one whole file or the
  // other.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    if (error) *error = "cannot place " + target + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return {};
  }
  return target;
}

}  // namespace

int VolumeCountOf(std::int64_t size, std::int64_t limit) {
  if (limit < 1) return 0;
  // Rounded up: 2500 bytes at a limit of 1000 give (2500 + 999) / 1000 = 3 volumes, and 2000 bytes
  // give 2. An empty file still takes one volume.
  const std::int64_t count = size <= 0 ? 1 : (size + limit - 1) / limit;
  return count > fmt::kMaxVolumeCount ? 0 : static_cast<int>(count);
}

bool CompressInto(const std::string& source, const std::string& target, std::string* error) {
  std::vector<char> buffer(kChunk);
  const int r = platform::CompressFile(source, target, buffer);
  if (r != 0 && error) *error = "cannot compress " + source + ": " + std::to_string(r);
  return r == 0;
}

std::string CompressedPayload(const AwaitingFile& file, std::string* error) {
  return MadeOnce(file.Folder() + "/data.zst", error, [&](const std::string& temporary) {
    return CompressInto(file.data_path, temporary, error);
  });
}

std::string ZippedPayload(const AwaitingFile& file, std::string* error) {
  return MadeOnce(file.Folder() + "/data.zip", error, [&](const std::string& temporary) {
    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
      if (error) *error = "cannot create " + temporary;
      return false;
    }
    // Offset 0 and length -1 take the whole file. The data is read when zip_close writes the
    // archive, so a read error shows up there and not here.
    zip_source_t* source = zip_source_file(archive, file.data_path.c_str(), 0, -1);
    const std::string name = file.name.empty() ? "data" : file.name;
    const bool added =
        source != nullptr && zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) >= 0;
    if (!added) {
      // The archive owns the source only once zip_file_add has succeeded; until then it has to be
      // freed here.
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      if (error) *error = "cannot zip " + file.data_path;
      return false;
    }
    if (zip_close(archive) != 0) {
      // A failed zip_close leaves the archive open, so it still has to be discarded.
      zip_discard(archive);
      if (error) *error = "cannot write " + temporary;
      return false;
    }
    // The archive is made under the umask: owner-only like the rest of the store.
    if (::chmod(temporary.c_str(), 0600) != 0) {
      if (error) *error = "cannot make " + temporary + " owner-only: " + std::strerror(errno);
      return false;
    }
    return true;
  });
}

void UseDigestCache(const AwaitingFile& file, const char* form, std::int64_t offset,
                    std::int64_t size, OutgoingVolume* volume) {
  volume->digest_cache = file.Folder() + "/digests";
  // The form "zstd" at offset 0 with 500 bytes gives "zstd-0-500". The form is part of the key
  // because equal places in two forms hold different bytes.
  volume->digest_key = std::string(form) + "-" + std::to_string(offset) + "-" + std::to_string(size);
}

namespace {

constexpr std::size_t kDigestHexSize = 32;
// The cache file is small: anything larger is not one the server wrote.
constexpr std::size_t kDigestCacheMaxBytes = 64 * 1024;

// The cache's lines "KEY HEX" (the oldest first), as far as they read.
std::vector<std::pair<std::string, std::string>> ReadDigestCache(const std::string& path) {
  // A cache file that is missing, empty or unreadable gives an empty list, which callers treat as
  // a miss and not as an error.
  std::vector<std::pair<std::string, std::string>> entries;
  platform::UniqueFd in = platform::OpenForReading(path.c_str());
  if (!in.valid()) return entries;
  std::string text(kDigestCacheMaxBytes, '\0');
  const ssize_t n = platform::ReadFull(in.get(), text.data(), text.size());
  if (n <= 0) return entries;
  text.resize(static_cast<std::size_t>(n));
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    // A last line without its newline is still read.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    const std::size_t blank = line.rfind(' ');
    // Split at the last blank, so a key could hold blanks itself. Lines whose last part is not 32
    // characters long are skipped, which is what lets ParseDigestHex index the text without
    // checking its length.
    if (blank != std::string::npos && line.size() - blank - 1 == kDigestHexSize) {
      entries.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    from = end + 1;
  }
  return entries;
}

// Needs at least 32 characters in hex. Only lower-case digits are taken, the form CacheDigest
// writes: "3f" becomes 3 * 16 + 15 = 63. On false, the digest may already be partly overwritten.
bool ParseDigestHex(const std::string& hex, std::array<std::uint8_t, 16>* digest) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < digest->size(); ++i) {
    const int high = nibble(hex[2 * i]);
    const int low = nibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

bool ReadCachedDigest(const OutgoingVolume& volume, std::array<std::uint8_t, 16>* digest) {
  for (const auto& [key, hex] : ReadDigestCache(volume.digest_cache)) {
    // An entry that does not parse counts as a miss: DigestOfVolume then computes the digest anew,
    // and CacheDigest replaces the bad line.
    if (key == volume.digest_key) return ParseDigestHex(hex, digest);
  }
  return false;
}

// Adds the volume's digest to the cache, the oldest entries giving way beyond the bound. Two
// sessions adding at once may lose one entry: it is taken again next time.
void CacheDigest(const OutgoingVolume& volume, const std::array<std::uint8_t, 16>& digest) {
  auto entries = ReadDigestCache(volume.digest_cache);
  // The old entry of this key goes first, so that a key stands in the file once and its new entry
  // counts as the youngest.
  std::erase_if(entries, [&](const auto& e) { return e.first == volume.digest_key; });
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  entries.emplace_back(volume.digest_key, hex);
  // Entries stand oldest first, so the surplus is cut from the front: 33 entries give a drop of 1,
  // and writing begins at the second.
  const std::size_t drop = entries.size() > kDigestCacheEntries
                               ? entries.size() - kDigestCacheEntries
                               : 0;
  std::string text;
  for (std::size_t i = drop; i < entries.size(); ++i) {
    text += entries[i].first + " " + entries[i].second + "\n";
  }
  (void)platform::ReplaceFile(volume.digest_cache, text, 0600, nullptr);
}

bool ComputeDigest(const OutgoingVolume& volume, std::array<std::uint8_t, 16>* digest);

}  // namespace

bool DigestOfVolume(const OutgoingVolume& volume, std::array<std::uint8_t, 16>* digest) {
  // A volume with a spoiled byte goes round the cache both ways: a stored digest would not match
  // the changed bytes, and the changed digest must not be kept for later receptions.
  const bool cached = !volume.digest_cache.empty() && volume.spoil_at < 0;
  if (cached && ReadCachedDigest(volume, digest)) return true;
  if (!ComputeDigest(volume, digest)) return false;
  // The result of writing the cache is not looked at, since the digest is already known; a failed
  // write only means computing it again.
  if (cached) CacheDigest(volume, *digest);
  return true;
}

namespace {

// Reads at most 1 MiB at a time from the volume's place in the file. A short read is fine, as done
// grows by what arrived; an end of file before volume.size bytes makes it fail. A volume of size 0
// gives the digest of no bytes.
bool ComputeDigest(const OutgoingVolume& volume, std::array<std::uint8_t, 16>* digest) {
  platform::UniqueFd in = platform::OpenForReading(volume.path.c_str());
  if (!in.valid()) return false;
  CryptoState crypto;
  DigestStart(crypto, 1);
  std::vector<char> buffer(kChunk);
  std::int64_t done = 0;
  while (done < volume.size) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), volume.size - done));
    const ssize_t n = ::pread(in.get(), buffer.data(), want, volume.offset + done);
    if (n <= 0) return false;
    // spoil_at counts from the volume's start, not the file's: with done at 1048576 and spoil_at
    // at 1048580, byte 4 of the buffer changes.
    if (volume.spoil_at >= done && volume.spoil_at < done + n) {
      buffer[static_cast<std::size_t>(volume.spoil_at - done)] ^= 0x5A;
    }
    DigestAdd(crypto, buffer.data(), static_cast<std::size_t>(n));
    done += n;
  }
  DigestEnd(crypto, digest->data());
  return true;
}

}  // namespace

}  // namespace vxfer::server
