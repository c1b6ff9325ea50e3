// The cryptographic primitives over OpenSSL 3.0: the AES-128-CTR stream, SHA-256, raw RSA-1024
// in both directions, key generation and random bytes. The program's own interface (cipher,
// digest, transform) is built on these; nothing above this layer includes OpenSSL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vxfer::platform {

inline constexpr std::size_t kAesKeySize = 16;
inline constexpr std::size_t kRsaBlockSize = 128;
inline constexpr std::size_t kRsaExponentSize = 4;

// AES-128 in counter mode, initial counter block of 16 zero bytes, the counter incremented as
// one big-endian 128-bit number. Encryption and decryption are the same operation. Successive
// Apply calls continue one stream however the bytes are cut. Not copyable.
class AesCtrStream {
 public:
  AesCtrStream();
  ~AesCtrStream();
  AesCtrStream(const AesCtrStream&) = delete;
  AesCtrStream& operator=(const AesCtrStream&) = delete;

  // Starts a new stream with the 16-byte key; false when the library refuses.
  [[nodiscard]] bool Start(const std::uint8_t* key);
  // Transforms n bytes; in and out may be the same area. Does nothing without a started stream.
  void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
  void End();
  bool active() const { return active_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool active_ = false;
};

// SHA-256, incremental. Not copyable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Start();
  void Add(const void* data, std::size_t n);
  // Writes the 32-byte result and ends the digest.
  void End(std::uint8_t* out32);
  bool active() const { return active_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool active_ = false;
};

// One-shot SHA-256 of a byte range.
std::array<std::uint8_t, 32> Sha256Of(const void* data, std::size_t n);

// The public half of an RSA-1024 key: the modulus and the exponent, both big-endian.
struct RsaPublicKey {
  std::array<std::uint8_t, kRsaBlockSize> modulus{};
  std::array<std::uint8_t, kRsaExponentSize> exponent{};
};

// Results of the raw transforms.
inline constexpr int kRsaOk = 0;
inline constexpr int kRsaInputTooLarge = 1;  // the input, as a number, is not below the modulus
inline constexpr int kRsaBadKey = 2;         // the key is missing or malformed

// out = in^e mod n over 128 big-endian bytes; writes nothing unless it returns kRsaOk.
[[nodiscard]] int RsaPublicApply(const RsaPublicKey& key, const std::uint8_t* in,
                                 std::uint8_t* out);

// The private half, held by the server. Loaded from or saved to a PKCS#8 PEM file.
class RsaPrivateKey {
 public:
  ~RsaPrivateKey();
  RsaPrivateKey(const RsaPrivateKey&) = delete;
  RsaPrivateKey& operator=(const RsaPrivateKey&) = delete;

  // A new 1024-bit key with exponent 65537; null when the library fails.
  static std::unique_ptr<RsaPrivateKey> Generate();
  // Null with a reason in *error when the file is missing or not a 1024-bit RSA key.
  static std::unique_ptr<RsaPrivateKey> LoadPem(const std::string& path, std::string* error);
  // Writes the key with owner-only permissions; false with a reason on failure.
  [[nodiscard]] bool SavePem(const std::string& path, std::string* error) const;

  const RsaPublicKey& public_key() const { return public_; }
  // out = in^d mod n: opens a block sealed with the public key, or makes a block that the
  // public transform turns back into `in`. Writes nothing unless it returns kRsaOk.
  [[nodiscard]] int Apply(const std::uint8_t* in, std::uint8_t* out) const;

 private:
  struct Impl;
  explicit RsaPrivateKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  RsaPublicKey public_;
};

// Cryptographically strong random bytes; false when the generator fails.
[[nodiscard]] bool RandomBytes(std::uint8_t* out, std::size_t n);

}  // namespace vxfer::platform
