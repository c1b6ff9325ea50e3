// The program's cryptographic interface over the platform primitives.
#include "wire/crypto_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/file_io.h"
#include "util/hex.h"

namespace vxfer {
namespace {

// Decodes exactly out.size() bytes of hexadecimal text.
template <std::size_t N>
bool DecodeHex(const std::string& text, std::array<std::uint8_t, N>& out) {
  // The exact length is required, so the loop can index both digits of each byte without further
  // tests.
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    // The bytes decoded so far stay in out, so callers must drop it when the result is false.
    if (hi < 0 || lo < 0) return false;
    // "a3" gives 10 * 16 + 3 = 163.
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::string EncodeHex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) AppendHexByte(s, p[i]);
  return s;
}

// Carriage returns are trimmed too, because the keys file is opened in binary mode and may have CR
// LF line ends.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Has static lifetime so that ServerKeyBlob can return a reference even when no keys are loaded.
const KeyBlob kZeroBlob{};

}  // namespace

// Reads name=value lines, skipping blank ones and those that start with '#'. Both known names must
// be present, in either order, and a repeated name replaces the earlier value. Any failure returns
// no keys at all, with the reason in error when that is not null.
std::optional<KeysFile> ReadKeysFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "keys file " + path + " not found";
    return std::nullopt;
  }
  KeysFile keys;
  bool have_material = false;
  bool have_blob = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counts blank and comment lines as well, so the number in a message matches the line in the
    // file.
    ++number;
    // A keys file is a handful of short lines; anything huge is not one.
    if (number > 1000 || line.size() > 4096) {
      if (error) *error = "keys file " + path + " is not a keys file";
      return std::nullopt;
    }
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      if (error) *error = "keys file " + path + ": line " + std::to_string(number) + " has no '='";
      return std::nullopt;
    }
    const std::string name = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    bool ok = true;
    if (name == "chave") {
      ok = DecodeHex(value, keys.key_material);
      have_material = ok;
    } else if (name == "servidor") {
      // The blob's length fields are checked at load time, so a malformed one is reported here
      // with the file's name and not later by TransformBlock.
      ok = DecodeHex(value, keys.server_blob) && ParseKeyBlob(keys.server_blob).has_value();
      have_blob = ok;
    }
    // An unknown name leaves ok true and is ignored. The message gives the name but not the value,
    // which keeps key material out of it.
    if (!ok) {
      if (error) *error = "keys file " + path + ": bad value of " + name;
      return std::nullopt;
    }
  }
  if (!have_material || !have_blob) {
    // When both are absent, only chave is named.
    if (error) *error = "keys file " + path + " lacks " + (have_material ? "servidor" : "chave");
    return std::nullopt;
  }
  return keys;
}

// Writes the two lines ReadKeysFile expects, with both values as hexadecimal text that DecodeHex
// accepts.
bool WriteKeysFile(const std::string& path, const KeysFile& keys, std::string* error) {
  std::ostringstream text;
  text << "# Keys of the file-transfer client: keep this file readable by its owner only.\n"
       << "chave=" << EncodeHex(keys.key_material.data(), keys.key_material.size()) << "\n"
       << "servidor=" << EncodeHex(keys.server_blob.data(), keys.server_blob.size()) << "\n";
  const std::string data = text.str();
  platform::UniqueFd file = platform::CreateOwnerOnly(path.c_str());
  if (!file.valid()) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = platform::WriteFull(file.get(), data.data(), data.size());
  // The close is made even after a failed write, and its result counts too, since a write error
  // may surface only then.
  const bool closed = file.Reset();
  if (!(ok && closed)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// The layout is a length at 0, the modulus at 4, a second length at 132 and the exponent at 136.
// Both lengths must equal the platform's sizes, because the copies below use fixed sizes and not
// the lengths in the blob.
std::optional<platform::RsaPublicKey> ParseKeyBlob(const KeyBlob& blob) {
  // Assembles a little-endian number: bytes 128, 0, 0, 0 give 128. Each shifted byte is widened
  // first, as shifting a promoted int by 24 could reach its sign bit.
  const auto le32 = [&](int at) {
    return static_cast<std::uint32_t>(blob[at]) | (static_cast<std::uint32_t>(blob[at + 1]) << 8) |
           (static_cast<std::uint32_t>(blob[at + 2]) << 16) |
           (static_cast<std::uint32_t>(blob[at + 3]) << 24);
  };
  if (le32(0) != platform::kRsaBlockSize || le32(4 + 128) != platform::kRsaExponentSize) {
    return std::nullopt;
  }
  platform::RsaPublicKey key;
  std::memcpy(key.modulus.data(), blob.data() + 4, key.modulus.size());
  std::memcpy(key.exponent.data(), blob.data() + 4 + 128 + 4, key.exponent.size());
  return key;
}

// The inverse of ParseKeyBlob, with the same offsets. Only the low byte of each length is written
// and the other three stay zero from the initialization, so both sizes must stay below 256.
KeyBlob MakeKeyBlob(const platform::RsaPublicKey& key) {
  KeyBlob blob{};
  blob[0] = static_cast<std::uint8_t>(platform::kRsaBlockSize);
  std::memcpy(blob.data() + 4, key.modulus.data(), key.modulus.size());
  blob[4 + 128] = static_cast<std::uint8_t>(platform::kRsaExponentSize);
  std::memcpy(blob.data() + 4 + 128 + 4, key.exponent.data(), key.exponent.size());
  return blob;
}

// Reads the keys file anew on each call and replaces state.keys, so a failed call also drops keys
// loaded earlier. The reason then stays in state.keys_error.
int OpenTransform(CryptoState& state, TransformRecord& record, int /*kind*/, const char* /*name*/) {
  record = TransformRecord{};
  state.keys = ReadKeysFile(state.keys_path, &state.keys_error);
  if (!state.keys) return kTransformNoKey;
  const auto hash = platform::Sha256Of(state.keys->server_blob.data(), kKeyBlobSize);
  // Eight hash bytes give 16 digits, so the text is 9 + 16 = 25 characters. It identifies the
  // server key without showing the key itself.
  const std::string text = "RSA-1024 " + EncodeHex(hash.data(), 8);
  // Copies no terminator, and record.text must have room for all 25 characters.
  std::memcpy(record.text.data(), text.data(), text.size());
  record.handle = 1;
  return kTransformOk;
}

// The key comes from blob alone and is parsed again on each call; the handle plays no part.
int TransformBlock(std::int32_t /*handle*/, const void* in, void* out, const KeyBlob& blob) {
  const auto key = ParseKeyBlob(blob);
  if (!key) return kTransformNoKey;
  return platform::RsaPublicApply(*key, static_cast<const std::uint8_t*>(in),
                                  static_cast<std::uint8_t*>(out));
}

// Points into state.keys, so the next OpenTransform changes what it refers to. The null returned
// without keys can go straight to CipherStart, which answers kCipherNoKey.
const std::uint8_t* FixedKeyMaterial(const CryptoState& state) {
  return state.keys ? state.keys->key_material.data() : nullptr;
}

// Derives a separate key from the key material through an HMAC over a fixed label, so the raw
// material is not itself used for the file. Changing the label changes the key.
std::optional<std::array<std::uint8_t, kKeyMaterialSize>> AuthFileKey(const CryptoState& state) {
  if (!state.keys) return std::nullopt;
  constexpr std::string_view kLabel = "authentication file";
  const auto mac =
      platform::HmacSha256Of(state.keys->key_material.data(), state.keys->key_material.size(),
                             kLabel.data(), kLabel.size());
  // Keeps the leading bytes of the MAC, so kKeyMaterialSize must not exceed the MAC's 32 bytes.
  std::array<std::uint8_t, kKeyMaterialSize> key{};
  std::copy_n(mac.begin(), key.size(), key.begin());
  return key;
}

// The reference is into state.keys when keys are loaded and must not outlive state.
const KeyBlob& ServerKeyBlob(const CryptoState& state) {
  return state.keys ? state.keys->server_blob : kZeroBlob;
}

// A null key also ends a cipher already running, so the earlier key does not stay in use after a
// failed start. Kind and direction have no effect.
int CipherStart(CryptoState& state, int /*kind*/, const void* key, int /*direction*/) {
  if (key == nullptr) {
    state.cipher.End();
    return kCipherNoKey;
  }
  return state.cipher.Start(static_cast<const std::uint8_t*>(key)) ? kCipherOk : kCipherNoKey;
}

void CipherApply(CryptoState& state, const void* in, void* out, std::size_t length) {
  state.cipher.Apply(static_cast<const std::uint8_t*>(in), static_cast<std::uint8_t*>(out), length);
}

void CipherEnd(CryptoState& state) { state.cipher.End(); }

void DigestStart(CryptoState& state, int /*kind*/) { state.digest.Start(); }

void DigestAdd(CryptoState& state, const void* data, std::size_t length) {
  state.digest.Add(data, length);
}

void DigestEnd(CryptoState& state, void* out16) {
  // The digest delivers its full 32 bytes here, and only the first kDigestSize of them reach the
  // caller.
  std::uint8_t full[32];
  state.digest.End(full);
  std::memcpy(out16, full, kDigestSize);
}

// ---------------------------------------------------------------- server side

std::unique_ptr<ServerTransformKey> ServerTransformKey::Load(const std::string& pem_path,
                                                             std::string* error) {
  auto key = platform::RsaPrivateKey::LoadPem(pem_path, error);
  if (!key) return nullptr;
  return std::make_unique<ServerTransformKey>(std::move(key));
}

// Takes ownership of a key that must not be null, since the methods below use key_ without a test;
// Load returns before this point when loading fails.
ServerTransformKey::ServerTransformKey(std::unique_ptr<platform::RsaPrivateKey> key)
    : key_(std::move(key)) {}

// The private-key operation undoes what TransformBlock did with the matching public blob.
int ServerTransformKey::OpenBlock(const void* in, void* out) const {
  return key_->Apply(static_cast<const std::uint8_t*>(in), static_cast<std::uint8_t*>(out));
}

// The same private-key operation in the other role: the holder of the public blob recovers the
// record with TransformBlock.
int ServerTransformKey::MakeReplyBlock(const void* record, void* out) const {
  return key_->Apply(static_cast<const std::uint8_t*>(record), static_cast<std::uint8_t*>(out));
}

KeyBlob ServerTransformKey::PublicBlob() const { return MakeKeyBlob(key_->public_key()); }

bool GenerateKeyPair(const std::string& dir, std::string* error) {
  auto key = platform::RsaPrivateKey::Generate();
  if (!key) {
    if (error) *error = "key generation failed";
    return false;
  }
  KeysFile keys;
  // The key material is random and independent of the RSA pair; the keys file carries it beside
  // the public half.
  if (!platform::RandomBytes(keys.key_material.data(), keys.key_material.size())) {
    if (error) *error = "random generator failed";
    return false;
  }
  keys.server_blob = MakeKeyBlob(key->public_key());
  // The private key is saved first, and a failure there skips the keys file. If the second write
  // fails, the PEM file remains and the result is false.
  return key->SavePem(dir + "/" + kServerKeyFileName, error) &&
         WriteKeysFile(dir + "/" + kKeysFileName, keys, error);
}

}  // namespace vxfer
