// Known answers of the cryptographic primitives. The same file runs in the Linux build (OpenSSL)
// and in the Windows build (libgcrypt): what one build enciphers, digests or seals, the other
// reads, so both must give these exact bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace vxfer::platform {
namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// The demo keys file's key material and server modulus (etc/demo/VXFERWN.KEY).
const std::vector<std::uint8_t> kKey = FromHex("9de78412f764a9b2da1bc80f207de4e1");
const char kModulusHex[] =
    "dfb9bcaded54ccea2ba9dcd0199df91d2f4c23edc04219a5a24130e77cb06160800f9397b9df6d71b77465168ec7"
    "c59f69cbdf324b6b10d2fde53d6dc6f8aaffc8fdf6819ec84764d380775d38233dffede902fa0b5991654bc8d518"
    "4b59c8045229a279027cf218961ce4e95fd770f50c807a02eeae73a8b47331410526e3ab";
// AES-128-CTR from a zero counter block over the bytes 0..39 (openssl enc -aes-128-ctr).
const char kCipherOfCountingBytes[] =
    "a2ff11c84f58f6a51f03c5cbe49b6f8cb95d242bf188313497113b89af948226b18c9579fce67bc6";

std::vector<std::uint8_t> CountingBytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

TEST(CipherKnownAnswer, StreamMatchesWhateverTheCutsAndInPlace) {
  const auto plain = CountingBytes(40);
  // Cuts inside a block, at a block edge and across two blocks, then in place.
  for (std::size_t cut : {0u, 3u, 16u, 21u, 40u}) {
    AesCtrStream stream;
    ASSERT_TRUE(stream.Start(kKey.data()));
    std::vector<std::uint8_t> out(plain.size());
    stream.Apply(plain.data(), out.data(), cut);
    stream.Apply(plain.data() + cut, out.data() + cut, plain.size() - cut);
    EXPECT_EQ(ToHex(out.data(), out.size()), kCipherOfCountingBytes) << "cut at " << cut;
  }
  AesCtrStream stream;
  ASSERT_TRUE(stream.Start(kKey.data()));
  auto buffer = plain;
  stream.Apply(buffer.data(), buffer.data(), buffer.size());
  EXPECT_EQ(ToHex(buffer.data(), buffer.size()), kCipherOfCountingBytes);
  // A new start begins the stream again: applying it once more gives the plain bytes back.
  ASSERT_TRUE(stream.Start(kKey.data()));
  stream.Apply(buffer.data(), buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);
}

TEST(DigestKnownAnswer, Sha256WholeAndInPieces) {
  EXPECT_EQ(ToHex(Sha256Of("abc", 3).data(), 32),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  Sha256 digest;
  digest.Start();
  for (std::size_t at = 0; at < million.size(); at += 4093) {
    digest.Add(million.data() + at, std::min<std::size_t>(4093, million.size() - at));
  }
  std::uint8_t out[32];
  digest.End(out);
  EXPECT_EQ(ToHex(out, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

RsaPublicKey DemoServerKey() {
  RsaPublicKey key;
  const auto modulus = FromHex(kModulusHex);
  std::copy(modulus.begin(), modulus.end(), key.modulus.begin());
  key.exponent = {0, 1, 0, 1};
  return key;
}

TEST(TransformKnownAnswer, RawRsaOfTheDemoServerKey) {
  std::array<std::uint8_t, kRsaBlockSize> in{};
  for (std::size_t i = 1; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i);
  std::array<std::uint8_t, kRsaBlockSize> out{};
  ASSERT_EQ(RsaPublicApply(DemoServerKey(), in.data(), out.data()), kRsaOk);
  EXPECT_EQ(ToHex(out.data(), out.size()),
            "6c4661394786a866c4f905cac51089114532f717296f1c36f2887664252d261ae7940f59dc56de21d7"
            "6ba1c87c8c647b6a24540f63a9accb330fe60b0eb181477b3c52555372fe84c60e814c4fa1c55bb60b4c"
            "a972b589db7d2dfc54eafa72e5843c0469d0c4d4b04c451839db567895b27a15ae9968ecb156793e1bec"
            "297de4");
}

TEST(TransformKnownAnswer, RefusesInputNotBelowTheModulusAndBadKeys) {
  const RsaPublicKey key = DemoServerKey();
  std::array<std::uint8_t, kRsaBlockSize> out{};
  out.fill(0x5a);
  EXPECT_EQ(RsaPublicApply(key, key.modulus.data(), out.data()), kRsaInputTooLarge);
  std::array<std::uint8_t, kRsaBlockSize> all_ones{};
  all_ones.fill(0xff);
  EXPECT_EQ(RsaPublicApply(key, all_ones.data(), out.data()), kRsaInputTooLarge);

  RsaPublicKey even = key;
  even.modulus.back() &= 0xfe;
  RsaPublicKey short_modulus = key;
  short_modulus.modulus[0] = 0;
  RsaPublicKey exponent_one = key;
  exponent_one.exponent = {0, 0, 0, 1};
  std::array<std::uint8_t, kRsaBlockSize> small{};
  small.back() = 2;
  for (const RsaPublicKey* bad : {&even, &short_modulus, &exponent_one}) {
    EXPECT_EQ(RsaPublicApply(*bad, small.data(), out.data()), kRsaBadKey);
  }
  // Nothing is written unless the transform succeeds.
  for (std::uint8_t b : out) ASSERT_EQ(b, 0x5a);
}

TEST(RandomSource, FillsAndDiffers) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vxfer::platform
