// PBKDF2-HMAC-SHA256 through OpenSSL.
#include "platform/password_kdf.h"

#include <openssl/evp.h>

namespace vxfer::platform {

// Derives the whole of out in a single OpenSSL call, after turning away a round count below 1 or
// an empty output; the sizes are passed as int and must fit one.
bool Pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt, int iterations,
                      std::span<std::uint8_t> out) {
  if (iterations < 1 || out.empty()) return false;
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(),
                           static_cast<int>(out.size()), out.data()) == 1;
}

}  // namespace vxfer::platform
