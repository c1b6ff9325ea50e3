// What a reception sends from the server's outbox: the volume count for a volume size limit,
// and the digest of a volume, kept between receptions unless a fault spoils the bytes.
#include "protocol/outgoing_payload.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "support/e2e_helpers.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string RandomText(std::size_t size) { return testing::RandomBytes(size); }

std::array<std::uint8_t, 16> DigestOf(const std::string& bytes) {
  CryptoState crypto;
  DigestStart(crypto, 1);
  DigestAdd(crypto, bytes.data(), bytes.size());
  std::array<std::uint8_t, 16> out{};
  DigestEnd(crypto, out.data());
  return out;
}

TEST(OutgoingPayload, VolumeCountForTheClientsLimit) {
  const struct {
    std::int64_t size, limit;
    int count;
  } cases[] = {
      {0, 1024, 1},  // an empty file is one empty volume
      {1, 1024, 1},    {1024, 1024, 1}, {1025, 1024, 2},
      {3000, 1024, 3}, {9999, 1, 9999},  // the most four digits can count
      {10000, 1, 0},                     // one more is refused
      {100, 0, 0},                       // so is a limit below 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.count, VolumeCountOf(c.size, c.limit)) << c.size << "/" << c.limit;
  }
}

TEST(OutgoingPayload, DigestOfAVolumeIsKeptUnlessSpoiled) {
  TempDir dir;
  WriteFile(dir.File("data"), "0123456789abcdef");
  OutgoingVolume volume;
  volume.path = dir.File("data");
  volume.offset = 4;
  volume.size = 8;
  volume.digest_cache = dir.File("digests");
  volume.digest_key = "plain-4-8";
  std::array<std::uint8_t, 16> digest{};
  ASSERT_TRUE(DigestOfVolume(volume, &digest));
  EXPECT_EQ(DigestOf("456789ab"), digest);
  EXPECT_TRUE(testing::FileExists(dir.File("digests")));
  // Taken from the cache: the file's bytes are not read again.
  WriteFile(dir.File("data"), "xxxxxxxxxxxxxxxx");
  ASSERT_TRUE(DigestOfVolume(volume, &digest));
  EXPECT_EQ(DigestOf("456789ab"), digest);
  // A spoiled byte is digested as sent, and never cached.
  volume.spoil_at = 0;
  ASSERT_TRUE(DigestOfVolume(volume, &digest));
  std::string spoiled = "xxxxxxxx";
  spoiled[0] = static_cast<char>(spoiled[0] ^ 0x5A);
  EXPECT_EQ(DigestOf(spoiled), digest);
  // A volume past the end of its file cannot be digested.
  volume.spoil_at = -1;
  volume.digest_cache.clear();
  volume.size = 100;
  EXPECT_FALSE(DigestOfVolume(volume, &digest));
}

// Clients choose the volume size: each size asked for is another entry, so the entries kept for
// a file are bounded (the oldest give way) and all live in one file beside it.
TEST(OutgoingPayload, TheDigestsKeptForAFileAreBounded) {
  TempDir dir;
  const std::string data = RandomText(5000);
  WriteFile(dir.File("data"), data);
  OutgoingVolume volume;
  volume.path = dir.File("data");
  volume.digest_cache = dir.File("digests");
  std::array<std::uint8_t, 16> digest{};
  for (int size = 100; size < 100 + 3 * static_cast<int>(kDigestCacheEntries); ++size) {
    volume.size = size;
    volume.digest_key = "plain-0-" + std::to_string(size);
    ASSERT_TRUE(DigestOfVolume(volume, &digest));
  }
  EXPECT_EQ(kDigestCacheEntries, testing::Lines(ReadFile(dir.File("digests"))).size());
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir.path()),
                             std::filesystem::directory_iterator()));
  // The newest entries answer from the cache; each one holds its own volume's digest.
  WriteFile(dir.File("data"), std::string(data.size(), 'x'));
  ASSERT_TRUE(DigestOfVolume(volume, &digest));
  EXPECT_EQ(DigestOf(data.substr(0, static_cast<std::size_t>(volume.size))), digest);
}

}  // namespace
}  // namespace vxfer::server
