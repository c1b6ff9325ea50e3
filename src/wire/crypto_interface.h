// The cryptographic interface the rest of the program calls: the public-key transform that
// seals control records, the one current cipher stream and the one current digest, the keys file
// that holds the fixed key material and the server key blob, and the server's counterpart of the
// transform (for the reference server and the tests).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/crypto.h"

namespace vxfer {

inline constexpr int kKeyMaterialSize = 16;
inline constexpr int kKeyBlobSize = 140;  // 4 + 128 + 4 + 4
inline constexpr int kTransformBlockSize = 128;
inline constexpr int kDigestSize = 16;
inline constexpr const char* kKeysFileName = "VXFERWN.KEY";

using KeyBlob = std::array<std::uint8_t, kKeyBlobSize>;

// Contents of the keys file VXFERWN.KEY: settings, not constants of the program.
struct KeysFile {
  std::array<std::uint8_t, kKeyMaterialSize> key_material{};  // "chave"
  KeyBlob server_blob{};                                      // "servidor"
};

// Reads a keys file ("name=hex" lines; blank lines and '#' comments ignored). Empty with a reason
// in *error when the file is missing, a line is malformed, or either key is absent or of the
// wrong length.
std::optional<KeysFile> ReadKeysFile(const std::string& path, std::string* error);
// Writes a keys file with owner-only permissions; false with a reason on failure.
[[nodiscard]] bool WriteKeysFile(const std::string& path, const KeysFile& keys, std::string* error);

// The server key blob: LE32 128, modulus (big-endian), LE32 4, exponent (big-endian). Empty
// when the blob's length words are not 128 and 4.
std::optional<platform::RsaPublicKey> ParseKeyBlob(const KeyBlob& blob);
KeyBlob MakeKeyBlob(const platform::RsaPublicKey& key);

// The transform record of a run: a handle and the text that routine I registers.
struct TransformRecord {
  std::int32_t handle = 0;
  std::array<char, 256> text{};
};

// Results of TransformBlock.
inline constexpr int kTransformOk = 0;
inline constexpr int kTransformInputTooLarge = 1;  // the block is not below the modulus
inline constexpr int kTransformNoKey = 2;          // keys file missing or malformed

// Results of CipherStart.
inline constexpr int kCipherOk = 0;
inline constexpr int kCipherNoKey = 2;  // no key material (keys file missing or malformed)

// Cipher directions.
inline constexpr int kEncrypt = 0;
inline constexpr int kDecrypt = 1;

// The cryptographic state of one run: the keys file read by OpenTransform, the one current
// cipher stream and the one current digest (the program never has two of either open).
struct CryptoState {
  std::string keys_path;              // set by the entry before OpenTransform
  std::optional<KeysFile> keys;       // empty until a good keys file has been read
  std::string keys_error;             // why the keys file could not be used
  platform::AesCtrStream cipher;
  platform::Sha256 digest;
};

// Reads the keys file named by state.keys_path and fills the record: a handle (1) and the text
// "RSA-1024 " plus the first 16 hex digits of the SHA-256 of the key blob. Returns 0, or 2 when
// the keys file cannot be used (the record's text is then empty and every later call fails).
[[nodiscard]] int OpenTransform(CryptoState& state, TransformRecord& record, int kind,
                                const char* name);

// Seals 128 bytes with the server's public key: out = in^e mod n. Returns 0; 1 when the input
// is not below the modulus; 2 when the blob is malformed. Writes nothing unless it returns 0.
[[nodiscard]] int TransformBlock(std::int32_t handle, const void* in, void* out,
                                 const KeyBlob& blob);

// The fixed key material, or null when no keys file could be read.
const std::uint8_t* FixedKeyMaterial(const CryptoState& state);
// The server key blob; all zeros (so that TransformBlock returns 2) when no keys file was read.
const KeyBlob& ServerKeyBlob(const CryptoState& state);

// Starts the current cipher stream with a 16-byte key; both directions are the same operation.
// Returns 0, or 2 when key is null.
int CipherStart(CryptoState& state, int kind, const void* key, int direction);
// Continues the stream over length bytes; in and out may be the same area.
void CipherApply(CryptoState& state, const void* in, void* out, std::size_t length);
void CipherEnd(CryptoState& state);

void DigestStart(CryptoState& state, int kind);
void DigestAdd(CryptoState& state, const void* data, std::size_t length);
// Writes the first 16 bytes of the SHA-256 and ends the digest.
void DigestEnd(CryptoState& state, void* out16);

// ---- The server's side of the transform. ----
class ServerTransformKey {
 public:
  // Null with a reason when the PEM file cannot be used.
  static std::unique_ptr<ServerTransformKey> Load(const std::string& pem_path,
                                                  std::string* error);
  explicit ServerTransformKey(std::unique_ptr<platform::RsaPrivateKey> key);

  // Opens a block sealed by TransformBlock: out = in^d mod n. 0, or 1 when in >= n.
  [[nodiscard]] int OpenBlock(const void* in, void* out) const;
  // Makes a reply block that TransformBlock turns back into record. 0, or 1 when record >= n.
  [[nodiscard]] int MakeReplyBlock(const void* record, void* out) const;
  KeyBlob PublicBlob() const;

 private:
  std::unique_ptr<platform::RsaPrivateKey> key_;
};

// Writes a new key pair into dir: the server's private key (owner-only) and the client's keys
// file with a new random fixed key material. False with a reason on failure.
[[nodiscard]] bool GenerateKeyPair(const std::string& dir, std::string* error);
inline constexpr const char* kServerKeyFileName = "vxfer-server.key";

}  // namespace vxfer
