// OpenSSL 3.0 implementation of the cryptographic primitives.
#include "platform/crypto.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/file_io.h"

namespace vxfer::platform {

// ---------------------------------------------------------------- AES-128-CTR

struct AesCtrStream::Impl {
  // May be null when memory runs out; Start checks for that, and the stream then simply stays
  // inactive.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

AesCtrStream::AesCtrStream() : impl_(std::make_unique<Impl>()) {}
AesCtrStream::~AesCtrStream() = default;

bool AesCtrStream::Start(const std::uint8_t* key) {
  static const std::uint8_t kZeroCounter[16] = {};
  // Starting a running stream again is allowed: key and counter are set anew, so the same key
  // yields the same key stream from its first byte.
  active_ = impl_->ctx != nullptr &&
            EVP_EncryptInit_ex(impl_->ctx, EVP_aes_128_ctr(), nullptr, key, kZeroCounter) == 1;
  return active_;
}

void AesCtrStream::Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  if (!active_) return;
  // EVP takes int lengths: feed very large ranges in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  // The context keeps the counter and the position inside a 16-byte block between calls, so
  // cutting the range changes no output byte. For example, 2.5 GiB goes through as 1, 1 and 0.5
  // GiB.
  while (n > 0) {
    const std::size_t piece = n < kPiece ? n : kPiece;
    int written = 0;
    // Counter mode gives out as many bytes as it takes in and holds none back, so out can advance
    // by piece and no final call is needed.
    EVP_EncryptUpdate(impl_->ctx, out, &written, in, static_cast<int>(piece));
    in += piece;
    out += piece;
    n -= piece;
  }
}

void AesCtrStream::End() {
  if (!active_) return;
  // The reset wipes the key material but keeps the context allocated, so that a later Start can
  // use it again.
  EVP_CIPHER_CTX_reset(impl_->ctx);
  active_ = false;
}

// ---------------------------------------------------------------- SHA-256

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::Start() {
  active_ = impl_->ctx != nullptr && EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) == 1;
}

void Sha256::Add(const void* data, std::size_t n) {
  if (active_) EVP_DigestUpdate(impl_->ctx, data, n);
}

void Sha256::End(std::uint8_t* out32) {
  // Without a running digest the caller gets 32 zero bytes rather than whatever its buffer held
  // before.
  if (!active_) {
    std::memset(out32, 0, 32);
    return;
  }
  unsigned int len = 0;
  // Finalising leaves the context allocated but unfit for more data; clearing active_ makes Add do
  // nothing until Start sets up a new digest.
  EVP_DigestFinal_ex(impl_->ctx, out32, &len);
  active_ = false;
}

std::array<std::uint8_t, 32> Sha256Of(const void* data, std::size_t n) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(data, n, out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// The key may have any length up to an int's range: HMAC itself hashes a key longer than SHA-256's
// 64-byte block before using it.
std::array<std::uint8_t, 32> HmacSha256Of(const void* key, std::size_t key_size, const void* data,
                                          std::size_t n) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key, static_cast<int>(key_size), static_cast<const unsigned char*>(data), n,
       out.data(), &len);
  return out;
}

// ---------------------------------------------------------------- raw RSA

namespace {

struct BnDeleter {
  // Clears the digits before freeing them, which matters for the private exponent that
  // ExtractNumbers holds for a moment.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
struct BnCtxDeleter {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

Bn FromBytes(const std::uint8_t* p, std::size_t n) {
  return Bn(BN_bin2bn(p, static_cast<int>(n), nullptr));
}

struct MontDeleter {
  void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_free(m); }
};

// A public key's numbers as the exponentiation works with them. Making the modulus's Montgomery
// form costs as much as the exponentiation itself, and a run seals and opens every block with
// one key: each thread keeps the numbers of the last key it used.
struct PublicNumbers {
  RsaPublicKey key{};  // what the numbers were made from
  bool usable = false;
  Bn n;
  Bn e;
  std::unique_ptr<BN_MONT_CTX, MontDeleter> mont;
};

// The numbers of key, or null when the key is unusable: a usable key has a full 1024-bit odd
// modulus and an exponent above 1.
const PublicNumbers* NumbersOf(const RsaPublicKey& key) {
  // One copy per thread needs no lock. The pointer handed out refers to this copy, so it holds
  // good only until the same thread asks for a different key.
  thread_local PublicNumbers kept;
  thread_local bool made = false;
  // Keys are compared by value, not by address. An unusable key is remembered as well, so asking
  // for it again costs just this comparison.
  if (made && kept.key.modulus == key.modulus && kept.key.exponent == key.exponent) {
    return kept.usable ? &kept : nullptr;
  }
  // Cleared before anything is replaced: if an allocation below fails, kept.key already holds the
  // new key while its numbers are incomplete, and the next call must not take them for a match.
  made = false;
  kept.usable = false;
  kept.key = key;
  kept.n = FromBytes(key.modulus.data(), key.modulus.size());
  kept.e = FromBytes(key.exponent.data(), key.exponent.size());
  kept.mont.reset(BN_MONT_CTX_new());
  std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
  if (!kept.n || !kept.e || !kept.mont || !ctx) return nullptr;  // tried again next time
  made = true;
  // 1024 bits means the top bit of the 128 bytes is set, and Montgomery arithmetic works only with
  // an odd modulus. Exponent 0 would turn every input into 1, and exponent 1 would return it
  // unchanged. The Montgomery set-up comes last, so it runs only for a modulus that passed.
  kept.usable = BN_num_bits(kept.n.get()) == 1024 && BN_is_odd(kept.n.get()) &&
                !BN_is_zero(kept.e.get()) && !BN_is_one(kept.e.get()) &&
                BN_MONT_CTX_set(kept.mont.get(), kept.n.get(), ctx.get()) == 1;
  return kept.usable ? &kept : nullptr;
}

}  // namespace

int RsaPublicApply(const RsaPublicKey& key, const std::uint8_t* in, std::uint8_t* out) {
  const PublicNumbers* numbers = NumbersOf(key);
  if (numbers == nullptr) return kRsaBadKey;
  Bn m = FromBytes(in, kRsaBlockSize);
  if (!m) return kRsaBadKey;
  // Results are below n, so an input of n or more could not be recovered by the opposite
  // transform: n + 5 would come back as 5.
  if (BN_cmp(m.get(), numbers->n.get()) >= 0) return kRsaInputTooLarge;
  std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
  Bn r(BN_new());
  // The result is built here first, so that out stays untouched on failure.
  std::uint8_t result[kRsaBlockSize];
  // BN_bn2binpad fills up with zeros on the left: a result of 5 becomes 127 zero bytes followed by
  // 05. Without the padding, small results would give short blocks.
  if (!ctx || !r ||
      BN_mod_exp_mont(r.get(), m.get(), numbers->e.get(), numbers->n.get(), ctx.get(),
                      numbers->mont.get()) != 1 ||
      BN_bn2binpad(r.get(), result, kRsaBlockSize) != static_cast<int>(kRsaBlockSize)) {
    return kRsaBadKey;
  }
  std::memcpy(out, result, kRsaBlockSize);
  return kRsaOk;
}

struct RsaPrivateKey::Impl {
  Pkey pkey;
  // A copy of the modulus, kept so that Apply can check the input's range without asking the
  // library for it each time.
  Bn n;
};

RsaPrivateKey::RsaPrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RsaPrivateKey::~RsaPrivateKey() = default;

namespace {

// Takes the key's modulus and public half; false when the key is not a private RSA-1024 key with
// a 4-byte exponent.
bool ExtractNumbers(EVP_PKEY* pkey, Bn* n, RsaPublicKey* pub) {
  BIGNUM* nn = nullptr;
  BIGNUM* ee = nullptr;
  BIGNUM* dd = nullptr;
  // Asking for D is what tells a private key from a public one. The chain stops at the first
  // failure and leaves the later pointers null.
  bool ok = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &nn) == 1 &&
            EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &ee) == 1 &&
            EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &dd) == 1;
  // Ownership is taken before any check, so every return below frees whatever was fetched. The
  // private exponent is not used further.
  Bn bn(nn), be(ee), bd(dd);
  // The leading ok keeps null numbers out of these calls. The usual exponent 65537 takes 3 bytes
  // and is stored as 00 01 00 01.
  ok = ok && BN_num_bits(bn.get()) == 1024 && BN_num_bytes(be.get()) <= 4 &&
       BN_bn2binpad(bn.get(), pub->modulus.data(), kRsaBlockSize) == kRsaBlockSize &&
       BN_bn2binpad(be.get(), pub->exponent.data(), kRsaExponentSize) == kRsaExponentSize;
  if (!ok) return false;
  *n = std::move(bn);
  return true;
}

}  // namespace

std::unique_ptr<RsaPrivateKey> RsaPrivateKey::Generate() {
  Pkey pkey(EVP_RSA_gen(1024));
  if (!pkey) return nullptr;
  auto impl = std::make_unique<Impl>();
  RsaPublicKey pub;
  // Must come before pkey is moved into impl, since it reads the key through this pointer.
  if (!ExtractNumbers(pkey.get(), &impl->n, &pub)) return nullptr;
  impl->pkey = std::move(pkey);
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<RsaPrivateKey> key(new RsaPrivateKey(std::move(impl)));
  key->public_ = pub;
  return key;
}

std::unique_ptr<RsaPrivateKey> RsaPrivateKey::LoadPem(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  Pkey pkey(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  // Closed before the result is looked at, so no return below can leak the stream.
  std::fclose(f);
  if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) {
    if (error) *error = path + " does not hold an RSA private key";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  RsaPublicKey pub;
  // The type was checked above, so what fails here is mainly the size, the exponent's length or a
  // missing private half.
  if (!ExtractNumbers(pkey.get(), &impl->n, &pub)) {
    if (error) *error = path + " does not hold a 1024-bit RSA key";
    return nullptr;
  }
  impl->pkey = std::move(pkey);
  std::unique_ptr<RsaPrivateKey> key(new RsaPrivateKey(std::move(impl)));
  key->public_ = pub;
  return key;
}

bool RsaPrivateKey::SavePem(const std::string& path, std::string* error) const {
  // Opening empties an existing file at once, so its old key is gone even if the write fails
  // later. Mode 0600 counts only for a newly created file, hence the fchmod below for one that was
  // already there.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.valid()) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(file.get(), 0600);
  // If this fails, the descriptor still belongs to file; the stream owns it only once fdopen has
  // succeeded.
  FILE* f = ::fdopen(file.get(), "wb");
  if (f == nullptr) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  file.Release();  // the stream closes it now
  const bool ok =
      PEM_write_PrivateKey(f, impl_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose writes out what is still buffered, so a full disk may show up only here. It runs even
  // after a failed write, because the stream has to be closed either way.
  const bool closed = std::fclose(f) == 0;
  if (!(ok && closed)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

int RsaPrivateKey::Apply(const std::uint8_t* in, std::uint8_t* out) const {
  Bn m = FromBytes(in, kRsaBlockSize);
  if (!m) return kRsaBadKey;
  // Checked here so that the caller can tell a too large input from a failing key; any error of
  // the library's operation below is reported as kRsaBadKey.
  if (BN_cmp(m.get(), impl_->n.get()) >= 0) return kRsaInputTooLarge;
  // The library's own private operation: the same in^d mod n, worked through the key's prime
  // factors (a quarter of the work of the plain exponentiation) and blinded, so that its time
  // tells nothing of the key. Every session of a server pays it four times.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(impl_->pkey.get(), nullptr));
  std::uint8_t result[kRsaBlockSize];
  // On entry the room in result, on return the number of bytes written.
  std::size_t length = kRsaBlockSize;
  // With padding off, the library returns the bare number as a full block with its leading zeros.
  // The context is made anew for each call, so calls share no operation state.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), result, &length, in, kRsaBlockSize) != 1 ||
      length != kRsaBlockSize) {
    return kRsaBadKey;
  }
  std::memcpy(out, result, kRsaBlockSize);
  return kRsaOk;
}

bool RandomBytes(std::uint8_t* out, std::size_t n) {
  // RAND_bytes reports failure as 0 or -1, so only a result of exactly 1 counts as success.
  return RAND_bytes(out, static_cast<int>(n)) == 1;
}

}  // namespace vxfer::platform
