// libgcrypt implementation of the cryptographic primitives, for the Windows program. The same
// computations as the OpenSSL build (AES-128 in counter mode from a zero counter block, SHA-256,
// raw RSA as a modular power), so files and wire bytes match between the two byte for byte. The
// random source is the system's own.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#include <gcrypt.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/crypto.h"

namespace vxfer::platform {

namespace {

// libgcrypt must be initialised once before its first use. The program keeps no secrets in the
// library's secure memory (keys live in the caller's records), so that pool is left off.
bool LibraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

struct MpiDeleter {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiDeleter>;

Mpi FromBytes(const std::uint8_t* p, std::size_t n) {
  gcry_mpi_t m = nullptr;
  if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, p, n, nullptr) != 0) return nullptr;
  return Mpi(m);
}

// Writes m as exactly 128 big-endian bytes; false when it does not fit.
bool ToBlock(gcry_mpi_t m, std::uint8_t* out) {
  std::uint8_t raw[kRsaBlockSize];
  std::size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, raw, sizeof raw, &written, m) != 0) return false;
  std::memset(out, 0, kRsaBlockSize - written);
  std::memcpy(out + (kRsaBlockSize - written), raw, written);
  return true;
}

// out = in^exp mod n over 128 big-endian bytes; in must be below n.
int ModExp(gcry_mpi_t exp, gcry_mpi_t n, const std::uint8_t* in, std::uint8_t* out) {
  Mpi m = FromBytes(in, kRsaBlockSize);
  if (!m) return kRsaBadKey;
  if (gcry_mpi_cmp(m.get(), n) >= 0) return kRsaInputTooLarge;
  Mpi r(gcry_mpi_new(1024));
  gcry_mpi_powm(r.get(), m.get(), exp, n);
  return ToBlock(r.get(), out) ? kRsaOk : kRsaBadKey;
}

}  // namespace

// ---------------------------------------------------------------- AES-128-CTR

struct AesCtrStream::Impl {
  gcry_cipher_hd_t handle = nullptr;
  ~Impl() { Close(); }
  void Close() {
    if (handle != nullptr) gcry_cipher_close(handle);
    handle = nullptr;
  }
};

AesCtrStream::AesCtrStream() : impl_(std::make_unique<Impl>()) {}
AesCtrStream::~AesCtrStream() = default;

bool AesCtrStream::Start(const std::uint8_t* key) {
  static const std::uint8_t kZeroCounter[16] = {};
  impl_->Close();
  active_ = LibraryReady() &&
            gcry_cipher_open(&impl_->handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CTR, 0) == 0 &&
            gcry_cipher_setkey(impl_->handle, key, kAesKeySize) == 0 &&
            gcry_cipher_setctr(impl_->handle, kZeroCounter, sizeof kZeroCounter) == 0;
  if (!active_) impl_->Close();
  return active_;
}

void AesCtrStream::Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  if (!active_ || n == 0) return;
  if (in == out) {
    gcry_cipher_encrypt(impl_->handle, out, n, nullptr, 0);  // in place
  } else {
    gcry_cipher_encrypt(impl_->handle, out, n, in, n);
  }
}

void AesCtrStream::End() {
  if (!active_) return;
  impl_->Close();
  active_ = false;
}

// ---------------------------------------------------------------- SHA-256

struct Sha256::Impl {
  gcry_md_hd_t handle = nullptr;
  ~Impl() { Close(); }
  void Close() {
    if (handle != nullptr) gcry_md_close(handle);
    handle = nullptr;
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::Start() {
  impl_->Close();
  active_ = LibraryReady() && gcry_md_open(&impl_->handle, GCRY_MD_SHA256, 0) == 0;
}

void Sha256::Add(const void* data, std::size_t n) {
  if (active_) gcry_md_write(impl_->handle, data, n);
}

void Sha256::End(std::uint8_t* out32) {
  if (!active_) {
    std::memset(out32, 0, 32);
    return;
  }
  std::memcpy(out32, gcry_md_read(impl_->handle, GCRY_MD_SHA256), 32);
  impl_->Close();
  active_ = false;
}

std::array<std::uint8_t, 32> Sha256Of(const void* data, std::size_t n) {
  std::array<std::uint8_t, 32> out{};
  if (LibraryReady()) gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data, n);
  return out;
}

// ---------------------------------------------------------------- raw RSA

std::array<std::uint8_t, 32> HmacSha256Of(const void* key, std::size_t key_size, const void* data,
                                          std::size_t n) {
  std::array<std::uint8_t, 32> out{};
  if (!LibraryReady()) return out;
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0) return out;
  if (gcry_md_setkey(h, key, key_size) == 0) {
    gcry_md_write(h, data, n);
    std::memcpy(out.data(), gcry_md_read(h, GCRY_MD_SHA256), out.size());
  }
  gcry_md_close(h);
  return out;
}

int RsaPublicApply(const RsaPublicKey& key, const std::uint8_t* in, std::uint8_t* out) {
  if (!LibraryReady()) return kRsaBadKey;
  Mpi n = FromBytes(key.modulus.data(), key.modulus.size());
  Mpi e = FromBytes(key.exponent.data(), key.exponent.size());
  // A usable key has a full 1024-bit odd modulus and an exponent above 1.
  if (!n || !e || gcry_mpi_get_nbits(n.get()) != 1024 || !gcry_mpi_test_bit(n.get(), 0) ||
      gcry_mpi_cmp_ui(e.get(), 1) <= 0) {
    return kRsaBadKey;
  }
  std::uint8_t result[kRsaBlockSize];
  const int rc = ModExp(e.get(), n.get(), in, result);
  if (rc == kRsaOk) std::memcpy(out, result, kRsaBlockSize);
  return rc;
}

// The private half belongs to the reference server, which is a Linux program: the Windows
// program never makes, reads or writes one.
struct RsaPrivateKey::Impl {};

RsaPrivateKey::RsaPrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RsaPrivateKey::~RsaPrivateKey() = default;

std::unique_ptr<RsaPrivateKey> RsaPrivateKey::Generate() { return nullptr; }

std::unique_ptr<RsaPrivateKey> RsaPrivateKey::LoadPem(const std::string& path, std::string* error) {
  if (error != nullptr) *error = path + ": private keys are held by the server only";
  return nullptr;
}

bool RsaPrivateKey::SavePem(const std::string&, std::string* error) const {
  if (error != nullptr) *error = "private keys are held by the server only";
  return false;
}

int RsaPrivateKey::Apply(const std::uint8_t*, std::uint8_t*) const { return kRsaBadKey; }

// ---------------------------------------------------------------- random bytes

bool RandomBytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ULONG piece = n < 0x40000000u ? static_cast<ULONG>(n) : 0x40000000u;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out += piece;
    n -= piece;
  }
  return true;
}

}  // namespace vxfer::platform
