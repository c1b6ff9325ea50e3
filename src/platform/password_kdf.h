// A slow, salted password hash (PBKDF2-HMAC-SHA256 over OpenSSL), for the reference server's
// operators file: the password itself is never stored.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vxfer::platform {

// Derives out.size() bytes from password and salt with `iterations` rounds. False when the
// library refuses (iterations below 1, an empty output).
[[nodiscard]] bool Pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt,
                                    int iterations, std::span<std::uint8_t> out);

}  // namespace vxfer::platform
