// Salted slow password hashes.
#include "stores/password_hash.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/crypto.h"
#include "platform/password_kdf.h"
#include "util/decimal.h"

namespace vxfer::server {
namespace {

// Turns a password into a text that carries all that is needed to check it later, and checks a
// password against such a text. HashPassword draws the salt, derives the hash and writes both as
// hex after the scheme and the rounds. VerifyPassword splits the text at its '$' marks, derives
// again with the rounds and salt found there, and compares. A new default for the rounds therefore
// leaves older hashes valid.
constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
// Bounds the time one stored line can cost a logon, since the rounds are read from the text.
constexpr int kMaxIterations = 10'000'000;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

bool FromHex(std::string_view text, std::vector<std::uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  // Takes lower case only, as Hex writes it: 'f' gives 15, 'F' gives -1 and the whole text is
  // refused.
  const auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]);
    const int lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

std::string HashPassword(std::string_view password, int iterations) {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kHashSize> hash{};
  if (!platform::RandomBytes(salt.data(), salt.size()) ||
      !platform::Pbkdf2HmacSha256(password, salt, iterations, hash)) {
    return {};
  }
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
         Hex(salt.data(), salt.size()) + "$" + Hex(hash.data(), hash.size());
}

bool VerifyPassword(std::string_view stored, std::string_view password) {
  const auto next = [&stored](std::string_view* part) {
    const std::size_t at = stored.find('$');
    *part = stored.substr(0, at);
    // Moves stored past the part just taken; without a further '$' it becomes empty and the lambda
    // returns false.
    stored = at == std::string_view::npos ? std::string_view() : stored.substr(at + 1);
    return at != std::string_view::npos;
  };
  std::string_view scheme, rounds, salt_hex, hash_hex;
  if (!next(&scheme) || !next(&rounds) || !next(&salt_hex)) return false;
  // The rest is the hash, so a fourth '$' stays in it and FromHex refuses it.
  hash_hex = stored;
  // Eight digits hold kMaxIterations and still fit in an int.
  if (scheme != kScheme || rounds.empty() || rounds.size() > 8) return false;
  const int iterations = ParseDecimal(rounds, static_cast<int>(rounds.size()));
  std::vector<std::uint8_t> salt, expected;
  if (iterations < 1 || iterations > kMaxIterations || !FromHex(salt_hex, &salt) ||
      !FromHex(hash_hex, &expected) || expected.size() != kHashSize) {
    return false;
  }
  std::array<std::uint8_t, kHashSize> actual{};
  if (!platform::Pbkdf2HmacSha256(password, salt, iterations, actual)) return false;
  std::uint8_t difference = 0;
  // Gathers the differing bits of all 32 bytes without leaving early, so the time taken does not
  // tell where the first mismatch is.
  for (std::size_t i = 0; i < kHashSize; ++i) difference |= actual[i] ^ expected[i];
  return difference == 0;
}

}  // namespace vxfer::server
