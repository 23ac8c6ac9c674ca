// The front panel's password, kept only as a salted hash made for passwords: PBKDF2 with
// HMAC-SHA256 and OWASP's current work factor for it, 600,000 iterations. A record reads
// "pbkdf2-sha256$600000$SALT$HASH", salt and hash in base64.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace remote::tls {

// The configuration folder's file of the password's hash.
inline constexpr const char* kPasswordFile = "web-password";
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr unsigned kPasswordIterations = 600000;

// A record of password with a new random salt; iterations below the default only for tests.
std::string HashPassword(std::string_view password, unsigned iterations = kPasswordIterations);
// Whether password is the one of record, in a time that does not depend on where they differ;
// false for a record that does not read.
bool PasswordMatches(const std::string& record, std::string_view password);
// Whether record reads as a password's record.
bool IsPasswordRecord(const std::string& record);

// count bytes from the system's random generator.
std::string RandomBytes(std::size_t count);
// Whether a and b are equal, in a time that depends on their lengths only.
bool SameBytes(std::string_view a, std::string_view b);

}  // namespace remote::tls
