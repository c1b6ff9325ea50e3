// The server's read-ahead of an outgoing volume: blocks prepared in order carry the volume's
// bytes from its place in the file, encrypted as one stream, with a planned changed byte where
// the volume says; a file shorter than the volume is reported, not sent short.
#include "protocol/block_read_ahead.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/file_io.h"
#include "support/temp_dir.h"
#include "wire/crypto_interface.h"
#include "wire/record_format.h"

namespace vxfer::server {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr std::array<std::uint8_t, 16> kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return s;
}

// Every block of the volume, prepared in order, their data bytes joined and decrypted.
std::string SentPlainBytes(const OutgoingVolume& volume, int block_size) {
  platform::UniqueFd in = platform::OpenForReading(volume.path.c_str());
  EXPECT_TRUE(in.valid());
  BlockReadAhead ahead(in.get(), volume, kKey.data(), block_size);
  std::string joined;
  for (std::int64_t at = 0; at < volume.size;) {
    ahead.Prepare(at);
    EXPECT_TRUE(ahead.ok());
    const std::size_t n = ahead.size();
    const std::string block = ahead.Take();
    EXPECT_EQ(block.size(), fmt::kHeaderSize + n);
    joined.append(block, fmt::kHeaderSize, n);
    at += static_cast<std::int64_t>(n);
  }
  CryptoState crypto;
  CipherStart(crypto, 2, kKey.data(), kDecrypt);
  CipherApply(crypto, joined.data(), joined.data(), joined.size());
  CipherEnd(crypto);
  return joined;
}

TEST(BlockReadAheadTest, BlocksCarryTheVolumesBytesWithThePlannedChange) {
  TempDir dir;
  const std::string contents = Pattern(1000);
  const std::string path = dir.File("payload");
  WriteFile(path, contents);
  struct Case {
    const char* what;
    std::int64_t offset, size, spoil_at;
    int block_size;
  };
  const Case cases[] = {
      {"whole file, no change", 0, 1000, -1, 256},
      {"a later volume, change in a middle block", 300, 500, 260, 128},
      {"change at the last byte, block larger than the volume", 900, 100, 99, 4096},
      {"change at the first byte of a block", 0, 1000, 512, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutgoingVolume volume;
    volume.path = path;
    volume.offset = c.offset;
    volume.size = c.size;
    volume.spoil_at = c.spoil_at;
    std::string expected =
        contents.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.size));
    if (c.spoil_at >= 0) expected[static_cast<std::size_t>(c.spoil_at)] ^= 0x5A;
    EXPECT_EQ(SentPlainBytes(volume, c.block_size), expected);
  }
}

TEST(BlockReadAheadTest, AFileShorterThanTheVolumeIsNotReady) {
  TempDir dir;
  const std::string path = dir.File("payload");
  WriteFile(path, Pattern(100));
  OutgoingVolume volume;
  volume.path = path;
  volume.size = 300;  // the file was cut after the volume was planned
  platform::UniqueFd in = platform::OpenForReading(path.c_str());
  BlockReadAhead ahead(in.get(), volume, kKey.data(), 64);
  ahead.Prepare(0);
  EXPECT_TRUE(ahead.ok());
  ahead.Prepare(64);  // 36 of its 64 bytes are left in the file
  EXPECT_FALSE(ahead.ok());
}

}  // namespace
}  // namespace vxfer::server
