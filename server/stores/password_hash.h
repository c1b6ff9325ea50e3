// Operator passwords as the server stores them: a salted PBKDF2-HMAC-SHA256 hash in the text
// form "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", never the password itself.
#pragma once

#include <string>
#include <string_view>

namespace vxfer::server {

// Enough rounds to make a stolen operators file slow to attack, few enough that a logon costs
// milliseconds (verified logons are cached besides).
inline constexpr int kDefaultHashIterations = 20000;

// A new hash of password with a fresh random salt; empty when the library fails.
std::string HashPassword(std::string_view password, int iterations = kDefaultHashIterations);

// True when password matches the stored hash (compared in constant time); false for a stored
// text that is not a hash of this form.
bool VerifyPassword(std::string_view stored, std::string_view password);

}  // namespace vxfer::server
