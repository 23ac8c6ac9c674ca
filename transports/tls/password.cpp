/*
 * Turns a password into a one-line text record and later checks a password against such a record.
 * Hashing draws a fresh salt, derives the hash and joins the fields with '$'; checking splits the
 * record, derives again with the salt and iteration count found there, and compares the results.
 * Library failures raise TlsError, while a malformed record is an ordinary negative answer.
 */
#include "transports/tls/password.h"

#include <mbedtls/base64.h>
// This header of the library declares its function without C linkage.
extern "C" {
#include <mbedtls/constant_time.h>
}
#include <mbedtls/entropy.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "transports/tls/tls_session.h"

namespace remote::tls {
namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
// New records get 16 bytes, 24 characters in base64; ReadRecord accepts any salt of 8 bytes or
// more.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string Base64(const std::string& bytes) {
  // The extra byte is for the NUL the encoder appends, which the resize below drops: 32 bytes need
  // 4 * 11 = 44 characters, so 45 are reserved.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t written = 0;
  mbedtls_base64_encode(reinterpret_cast<unsigned char*>(text.data()), text.size(), &written,
                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  text.resize(written);
  return text;
}

std::optional<std::string> FromBase64(const std::string& text) {
  // Decoded base64 is never longer than its text, so the text's size is room enough.
  std::string bytes(text.size(), '\0');
  std::size_t written = 0;
  if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), &written,
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0)
    return std::nullopt;
  bytes.resize(written);
  return bytes;
}

std::string Derive(std::string_view password, const std::string& salt, unsigned iterations) {
  std::string hash(kHashBytes, '\0');
  const int failed = mbedtls_pkcs5_pbkdf2_hmac_ext(
      MBEDTLS_MD_SHA256, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
      reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), iterations,
      static_cast<std::uint32_t>(hash.size()), reinterpret_cast<unsigned char*>(hash.data()));
  if (failed != 0) throw TlsError("the password cannot be hashed");
  return hash;
}

struct Record {
  unsigned iterations = 0;
  std::string salt;
  std::string hash;
};

// Splits a record into its four fields and checks them all before use; the line end HashPassword
// appends is stripped first.
std::optional<Record> ReadRecord(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('$', at);
    // Empty fields are kept, so a doubled or trailing '$' changes the count and the record is
    // refused.
    fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // At most nine digits keeps the number at 999999999 or below, which fits an unsigned and cannot
  // make stoul throw.
  if (fields.size() != 4 || fields[0] != kScheme || fields[1].empty() || fields[1].size() > 9 ||
      fields[1].find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  Record record;
  record.iterations = static_cast<unsigned>(std::stoul(fields[1]));
  auto salt = FromBase64(fields[2]);
  auto hash = FromBase64(fields[3]);
  if (record.iterations == 0 || !salt || salt->size() < 8 || !hash || hash->size() != kHashBytes)
    return std::nullopt;
  record.salt = std::move(*salt);
  record.hash = std::move(*hash);
  return record;
}

}  // namespace

std::string RandomBytes(std::size_t count) {
  mbedtls_entropy_context entropy;
  mbedtls_entropy_init(&entropy);
  std::string bytes(count, '\0');
  std::size_t at = 0;
  int failed = 0;
  while (at < count && failed == 0) {
    // The entropy function gives at most one block a call, so longer requests are filled in parts:
    // with a 64-byte block, 100 bytes come as 64 and 36.
    const std::size_t part = std::min<std::size_t>(count - at, MBEDTLS_ENTROPY_BLOCK_SIZE);
    failed =
        mbedtls_entropy_func(&entropy, reinterpret_cast<unsigned char*>(bytes.data() + at), part);
    at += part;
  }
  // Freed before the failure is raised, so both ways out release the context.
  mbedtls_entropy_free(&entropy);
  if (failed != 0) throw TlsError("the system gives no random numbers");
  return bytes;
}

bool SameBytes(std::string_view a, std::string_view b) {
  // The lengths are compared first because the library call reads a.size() bytes from both.
  return a.size() == b.size() && mbedtls_ct_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string HashPassword(std::string_view password, unsigned iterations) {
  const std::string salt = RandomBytes(kSaltBytes);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Base64(salt) + "$" +
         Base64(Derive(password, salt, iterations)) + "\n";
}

bool PasswordMatches(const std::string& record, std::string_view password) {
  const auto read = ReadRecord(record);
  if (!read) return false;
  // The count comes from the record, not from the current default, so records made with another
  // count still match.
  std::string hash = Derive(password, read->salt, read->iterations);
  const bool same = SameBytes(hash, read->hash);
  // Wiped through the library's call because a plain memset before the string's end of life may be
  // optimized away.
  mbedtls_platform_zeroize(hash.data(), hash.size());
  return same;
}

bool IsPasswordRecord(const std::string& record) { return ReadRecord(record).has_value(); }

}  // namespace remote::tls
