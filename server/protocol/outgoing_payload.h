// What a reception sends: one volume of bytes taken from a file (the outbox file itself in
// volumes of the client's size, or a compressed or zipped form of it made once beside it, or a
// listing written for the session), with the digest the IdentifyReply announces.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "stores/awaiting_store.h"

namespace vxfer::server {

struct OutgoingVolume {
  std::string path;         // the file the volume's bytes come from
  std::int64_t offset = 0;  // where the volume begins in it
  std::int64_t size = 0;    // bytes of the volume
  int number = 1;           // volume number and count (plain receptions; 1/1 otherwise)
  int count = 1;
  std::int64_t spoil_at = -1;  // a byte changed before digesting and sending (fault), or -1
  std::string digest_cache;    // the file that keeps digests of the file's volumes between
                               // receptions (files that do not change); empty: taken every time
  std::string digest_key;      // this volume's entry in it: payload form and place
};

// The most digests kept for one file: a client chooses the volume size, so each size asked for
// would otherwise add an entry for good. The oldest entry gives way to a new one.
inline constexpr std::size_t kDigestCacheEntries = 32;

// Where the digests of an outbox or download file's volumes are kept: one file beside its data
// (removed with it), holding at most kDigestCacheEntries entries; and the entry of a volume,
// named after the payload form and the volume's place.
void UseDigestCache(const AwaitingFile& file, const char* form, std::int64_t offset,
                    std::int64_t size, OutgoingVolume* volume);

// The plain volumes of a file of `size` bytes at most `limit` bytes each: their count (at least
// 1), or 0 when the limit is below 1 or the count would not fit four digits.
int VolumeCountOf(std::int64_t size, std::int64_t limit);

// The compressed form of the outbox file (one zstd frame, data.zst beside the data), made once
// and kept. Its path, or empty with a reason.
std::string CompressedPayload(const AwaitingFile& file, std::string* error);

// The zip archive holding the outbox file under its delivered name (data.zip beside the data),
// made once and kept, for a reception into a network destination. Its path, or empty.
std::string ZippedPayload(const AwaitingFile& file, std::string* error);

// Compresses `source` into `target` (one zstd frame). False with a reason.
bool CompressInto(const std::string& source, const std::string& target, std::string* error);

// The digest (first 16 bytes of SHA-256) of the volume's bytes, the spoiled byte changed; read
// from, or kept in, the volume's digest cache when it has one and nothing is spoiled. False when
// the file cannot be read whole.
bool DigestOfVolume(const OutgoingVolume& volume, std::array<std::uint8_t, 16>* digest);

}  // namespace vxfer::server
