/*
 * Returns the certificate and key the folder holds, or makes both and writes them when neither is
 * there. Finding just one of the two raises an error, so the remaining file is not overwritten.
 */
#include <ctime>

#include "transports/tls/certificate.h"

namespace remote::tls {

PemPair KeptCertificate(ui::FileFolder& folder, const std::string& host,
                        const std::vector<std::string>& addresses) {
  // Taken before the reads and held until the certificate has been written through it.
  const auto lock = folder.lock(kCertificateFile);
  auto certificate = folder.read(kCertificateFile, 64 * 1024);
  auto key = folder.read(kKeyFile, 64 * 1024);
  if (certificate && key) return {*certificate, *key};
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
