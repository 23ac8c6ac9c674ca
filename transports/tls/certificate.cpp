/*
 * Makes a self-signed server certificate with its private key and keeps the pair in a folder, so
 * that later calls get the same one back. KeptCertificate returns the stored pair when both files
 * are there; when neither is, it has MakeCertificate generate a P-256 key, collect the DNS names
 * and IP addresses to answer to, and sign with that same key, and then stores the PEM texts.
 * AddressBytes turns address literals into the raw bytes a subject alternative name holds.
 * Failures of mbedTLS go through Check and leave as TlsError.
 */
#include "transports/tls/certificate.h"

#include <mbedtls/ecp.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "transports/tls/tls_state.h"

namespace remote::tls {
namespace {

// Up to 4 hex digits of an IPv6 group; -1 when it is none.
long Group(const std::string& text) {
  // Four digits at most keep the value within 0 to 65535, so -1 can't be mistaken for a group.
  if (text.empty() || text.size() > 4) return -1;
  long value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::string IPv4Bytes(const std::string& text) {
  std::string bytes;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('.', at);
    const std::string part = text.substr(at, end == std::string::npos ? end : end - at);
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      return {};
    // One to three digits are certain here, so stoi neither throws nor overflows.
    const int value = std::stoi(part);
    if (value > 255 || bytes.size() == 4) return {};
    bytes += static_cast<char>(value);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return bytes.size() == 4 ? bytes : std::string();
}

// The groups of one side of an IPv6 literal's "::", two bytes each; nullopt when one is none.
std::optional<std::string> Groups(const std::string& text) {
  std::string bytes;
  // An empty side is valid and has no groups, as before the "::" of "::1"; nullopt is kept for
  // malformed text.
  if (text.empty()) return bytes;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(':', at);
    const long value = Group(text.substr(at, end == std::string::npos ? end : end - at));
    if (value < 0) return std::nullopt;
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 255);
    if (end == std::string::npos) return bytes;
    at = end + 1;
  }
}

// The sixteen bytes of an IPv6 literal, or empty when it is none. A zone suffix ("fe80::1%eth0")
// or an embedded dotted IPv4 part is refused, since Group takes hex digits only.
std::string IPv6Bytes(const std::string& text) {
  if (text.find(':') == std::string::npos) return {};
  const std::size_t gap = text.find("::");
  if (gap == std::string::npos) {
    const auto bytes = Groups(text);
    return bytes && bytes->size() == 16 ? *bytes : std::string();
  }
  // Searching from gap + 1 also finds an overlapping pair, so ":::" is refused like a second "::".
  if (text.find("::", gap + 1) != std::string::npos) return {};
  const auto head = Groups(text.substr(0, gap));
  const auto tail = Groups(text.substr(gap + 2));
  // At most 14 bytes may be written out, so "::" stands for at least one zero group. For "::1" the
  // head has 0 bytes and the tail 2, which leaves 14 zeros between them.
  if (!head || !tail || head->size() + tail->size() > 14) return {};
  return *head + std::string(16 - head->size() - tail->size(), '\0') + *tail;
}

// UTC time as the 14 digits YYYYMMDDhhmmss that mbedTLS takes for validity; with the terminator
// they fit the 16 bytes.
std::string Stamp(std::time_t when) {
  const std::tm* utc = std::gmtime(&when);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", utc);
  return text;
}

void Check(int result, const char* what) {
  if (result != 0)
    throw TlsError(std::string("a certificate cannot be made (") + what +
                   "): " + ErrorText(result));
}

}  // namespace

std::string AddressBytes(const std::string& literal) {
  const std::string v4 = IPv4Bytes(literal);
  return v4.empty() ? IPv6Bytes(literal) : v4;
}

PemPair MakeCertificate(const std::string& host, const std::vector<std::string>& addresses,
                        std::time_t now) {
  Random random;
  mbedtls_pk_context key;
  mbedtls_pk_init(&key);
  mbedtls_x509write_cert writer;
  mbedtls_x509write_crt_init(&writer);
  // Declared after both inits, so a throw from any later Check still frees both. The writer goes
  // first because it points to the key.
  struct Release {
    mbedtls_pk_context* key;
    mbedtls_x509write_cert* writer;
    ~Release() {
      mbedtls_x509write_crt_free(writer);
      mbedtls_pk_free(key);
    }
  } release{&key, &writer};

  // The context must be of the EC type before mbedtls_pk_ec can hand its key pair to the
  // generator.
  Check(mbedtls_pk_setup(&key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), "key");
  Check(
      mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key), Random::Generate, &random),
      "key");

  // The names it answers to: what a browser's address bar may hold.
  std::vector<std::string> names{host};
  // Host "bench3" gives bench3, bench3.local and localhost; a host with a dot gets no .local form.
  if (host.find('.') == std::string::npos) names.push_back(host + ".local");
  if (host != "localhost") names.push_back("localhost");
  std::vector<std::string> ips;
  // Loopback always: a page on this machine is reached there whatever the system lists.
  std::vector<std::string> all{"127.0.0.1", "::1"};
  all.insert(all.end(), addresses.begin(), addresses.end());
  for (const std::string& address : all) {
    // Compared as bytes, so "::1" and "0:0:0:0:0:0:0:1" make one entry. A literal that doesn't
    // parse gives empty bytes and is left out below.
    if (std::find(ips.begin(), ips.end(), AddressBytes(address)) != ips.end()) continue;
    const std::string bytes = AddressBytes(address);
    if (!bytes.empty()) ips.push_back(bytes);
  }
  // Sized once, because the nodes point to each other and into the strings of names and ips: none
  // of the three may change until the list has been handed to the writer.
  std::vector<mbedtls_x509_san_list> sans(names.size() + ips.size());
  std::size_t at = 0;
  auto add = [&](int type, const std::string& value) {
    mbedtls_x509_san_list& node = sans[at];
    node.node.type = type;
    node.node.san.unstructured_name.p =
        reinterpret_cast<unsigned char*>(const_cast<char*>(value.data()));
    node.node.san.unstructured_name.len = value.size();
    node.next = ++at < sans.size() ? &sans[at] : nullptr;
  };
  for (const std::string& name : names) add(MBEDTLS_X509_SAN_DNS_NAME, name);
  for (const std::string& ip : ips) add(MBEDTLS_X509_SAN_IP_ADDRESS, ip);

  std::string subject = "CN=";
  for (const char c : host) {
    // A name's separators would split the subject.
    if (c == ',' || c == '=' || c == '+' || c == '\\') continue;
    subject += c;
  }
  subject += ",O=KARVEN";
  unsigned char serial[16];
  Check(Random::Generate(&random, serial, sizeof serial), "serial");
  // The two masks turn a first byte of 0x80 into 0x01 and 0xFF into 0x7F, so it is neither
  // negative nor zero.
  serial[0] &= 0x7f;  // a positive number
  serial[0] |= 0x01;  // of the full length

  mbedtls_x509write_crt_set_version(&writer, MBEDTLS_X509_CRT_VERSION_3);
  mbedtls_x509write_crt_set_md_alg(&writer, MBEDTLS_MD_SHA256);
  mbedtls_x509write_crt_set_subject_key(&writer, &key);
  // Issuer and subject share the key and, below, the name: this is what makes the certificate
  // self-signed.
  mbedtls_x509write_crt_set_issuer_key(&writer, &key);
  Check(mbedtls_x509write_crt_set_subject_name(&writer, subject.c_str()), "subject");
  Check(mbedtls_x509write_crt_set_issuer_name(&writer, subject.c_str()), "issuer");
  Check(mbedtls_x509write_crt_set_serial_raw(&writer, serial, sizeof serial), "serial");
  // Starting a minute back lets a client whose clock is slightly behind accept a fresh
  // certificate.
  Check(mbedtls_x509write_crt_set_validity(
            &writer, Stamp(now - 60).c_str(),
            Stamp(now + static_cast<std::time_t>(kCertificateDays) * 24 * 3600).c_str()),
        "validity");
  // Not a certificate authority (0), and so without a path length limit (-1).
  Check(mbedtls_x509write_crt_set_basic_constraints(&writer, 0, -1), "constraints");
  Check(mbedtls_x509write_crt_set_key_usage(&writer, MBEDTLS_X509_KU_DIGITAL_SIGNATURE),
        "key usage");
  mbedtls_asn1_sequence serverAuth{};
  serverAuth.buf.tag = MBEDTLS_ASN1_OID;
  serverAuth.buf.p = reinterpret_cast<unsigned char*>(const_cast<char*>(MBEDTLS_OID_SERVER_AUTH));
  serverAuth.buf.len = MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH);
  Check(mbedtls_x509write_crt_set_ext_key_usage(&writer, &serverAuth), "extended key usage");
  // Both identifiers are derived from the keys set above, so they must come after them.
  Check(mbedtls_x509write_crt_set_subject_key_identifier(&writer), "key identifier");
  Check(mbedtls_x509write_crt_set_authority_key_identifier(&writer), "key identifier");
  Check(mbedtls_x509write_crt_set_subject_alternative_name(&writer, sans.data()), "names");

  PemPair pair;
  std::string buffer(16 * 1024, '\0');
  // The signature is made here, so every field and extension has to be set by now.
  Check(mbedtls_x509write_crt_pem(&writer, reinterpret_cast<unsigned char*>(buffer.data()),
                                  buffer.size(), Random::Generate, &random),
        "PEM");
  pair.certificate = buffer.c_str();
  std::fill(buffer.begin(), buffer.end(), '\0');
  Check(mbedtls_pk_write_key_pem(&key, reinterpret_cast<unsigned char*>(buffer.data()),
                                 buffer.size()),
        "PEM");
  pair.key = buffer.c_str();
  std::fill(buffer.begin(), buffer.end(), '\0');
  return pair;
}

PemPair KeptCertificate(ui::FileFolder& folder, const std::string& host,
                        const std::vector<std::string>& addresses) {
  // Held until return, so the reads and both writes happen under one lock; the certificate is
  // later written through it.
  const auto lock = folder.lock(kCertificateFile);
  auto certificate = folder.read(kCertificateFile, 64 * 1024);
  auto key = folder.read(kKeyFile, 64 * 1024);
  // A stored pair is returned as it is; host and addresses count only when a new one is made.
  if (certificate && key) return {*certificate, *key};
  // Half a pair is an error naming the absent file, and the file that is there stays untouched.
  if (certificate || key)
    throw ui::FileError("cannot read " + folder.path(certificate ? kKeyFile : kCertificateFile) +
                        ": there is no such file, but " +
                        folder.path(certificate ? kCertificateFile : kKeyFile) + " is there");
  PemPair made = MakeCertificate(host, addresses, std::time(nullptr));
  // The key first: a certificate is never kept without its key.
  folder.lock(kKeyFile)->replace(made.key);
  lock->replace(made.certificate);
  return made;
}

}  // namespace remote::tls
