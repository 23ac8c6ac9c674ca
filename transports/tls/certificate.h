// The certificate the front panel is served with when the lab gives none: made once, ECDSA
// P-256, self-signed, for this machine's names and addresses, and kept with its key beside the
// setups, so a browser told once to trust it trusts it after every restart.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "ui/file_folder.h"

namespace remote::tls {

// The kept certificate's and key's files in the configuration folder.
inline constexpr const char* kCertificateFile = "web-certificate.pem";
inline constexpr const char* kKeyFile = "web-key.pem";
// How long a made certificate is valid.
inline constexpr int kCertificateDays = 2 * 365;

struct PemPair {
  std::string certificate;
  std::string key;
};

// A new self-signed certificate for host (as its subject's name), host.local, localhost, the
// loopback addresses and addresses (IPv4 or IPv6 literals, without brackets) as its subject
// alternative names, valid from now for kCertificateDays.
PemPair MakeCertificate(const std::string& host, const std::vector<std::string>& addresses,
                        std::time_t now);

// The folder's kept certificate and key; made with MakeCertificate and written (the key
// readable by its owner only) when there is none yet. Raises ui::FileError when they cannot be
// read or written.
PemPair KeptCertificate(ui::FileFolder& folder, const std::string& host,
                        const std::vector<std::string>& addresses);

// The bytes of an IPv4 (4) or IPv6 (16) literal; empty when it is neither.
std::string AddressBytes(const std::string& literal);

}  // namespace remote::tls
