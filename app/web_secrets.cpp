/*
 * Sets, removes and reads the front panel's password record, and decides whether the page goes
 * over HTTPS and with which certificate and key. The password command and the later reading meet
 * only in the password file in the folder, so a change made here reaches a server when it next
 * reads that file. Errors in the command become a line of output and status 1, while the readers
 * for a starting server throw to their caller.
 */
#include "app/web_secrets.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "transports/tls/certificate.h"
#include "transports/tls/password.h"
#include "transports/tls/tls_session.h"
#include "ui/announcer.h"

namespace app {
namespace {

// A PEM file holds a certificate chain or a key: a few kilobytes.
constexpr std::size_t kMaxPemBytes = 256 * 1024;

std::string ReadPem(const std::string& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) throw ui::FileError("cannot read " + file + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    bytes.append(buffer, got);
    // Checked after each block is added, so a file of exactly 262144 bytes passes and memory stays
    // within one 4096-byte block of the limit, whatever the file's size.
    if (bytes.size() > kMaxPemBytes) {
      std::fclose(stream);
      throw ui::FileError("cannot read " + file + ": larger than " + std::to_string(kMaxPemBytes) +
                          " bytes");
    }
  }
  // fread gives 0 at the end of the file and on an error alike; only ferror tells them apart, and
  // it must be asked before fclose.
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) throw ui::FileError("cannot read " + file);
  return bytes;
}

int SetPassword(ui::FileFolder& folder, PasswordInput& input, ProgramOutput& output) {
  const bool terminal = input.terminal();
  std::optional<std::string> password = input.line("New password for the front panel: ");
  if (!password) {
    output.failure(output.program() + ": no password was given");
    return 1;
  }
  if (password->size() < remote::tls::kMinPasswordLength) {
    output.failure(output.program() + ": the password must have " +
                   std::to_string(remote::tls::kMinPasswordLength) + " characters at least");
    return 1;
  }
  // Only a terminal is asked twice, since typing there is not shown; piped input needs just one
  // line.
  if (terminal) {
    const std::optional<std::string> again = input.line("The same password again: ");
    if (!again || *again != *password) {
      output.failure(output.program() + ": the two passwords differ; nothing was changed");
      return 1;
    }
  }
  const std::string record = remote::tls::HashPassword(*password);
  std::fill(password->begin(), password->end(), '\0');
  try {
    folder.lock(remote::tls::kPasswordFile)->replace(record);
  } catch (const ui::FileError& error) {
    output.failure(output.program() + ": " + error.what());
    return 1;
  }
  output.information(
      "The front panel's password is set; a running KARVEN takes it at its next "
      "start\n");
  return 0;
}

}  // namespace

// Setting wins when both options are given. The nullopt result means that neither was asked for
// and the program goes on.
std::optional<int> WebPasswordCommand(const Options& options, ui::FileFolder& folder,
                                      PasswordInput& input, ProgramOutput& output) {
  if (options.setWebPassword) return SetPassword(folder, input, output);
  if (!options.clearWebPassword) return std::nullopt;
  try {
    folder.lock(remote::tls::kPasswordFile)->remove();
  } catch (const ui::FileError& error) {
    output.failure(output.program() + ": " + error.what());
    return 1;
  }
  output.information(
      "The front panel's password is removed; a running KARVEN keeps it until "
      "its next start\n");
  return 0;
}

std::string WebPasswordRecord(ui::FileFolder& folder) {
  const auto record = folder.read(remote::tls::kPasswordFile, 4096);
  if (!record) return {};
  // A damaged record throws instead of returning empty, which the caller would take for no
  // password set.
  if (!remote::tls::IsPasswordRecord(*record))
    throw ui::FileError("cannot read " + folder.path(remote::tls::kPasswordFile) +
                        ": it holds no password's hash (set one with --set-web-password)");
  return *record;
}

bool ServesHttps(const Options& options) {
  const bool loopback = options.webHost == "::1" || options.webHost.rfind("127.", 0) == 0;
  return options.webTls || !loopback || !options.webCert.empty();
}

std::shared_ptr<remote::tls::Credentials> WebCredentials(const Options& options,
                                                         ui::FileFolder& folder) {
  std::string certificateFile = options.webCert;
  std::string keyFile = options.webKey;
  remote::tls::PemPair pem;
  if (!certificateFile.empty()) {
    pem.certificate = ReadPem(certificateFile);
    pem.key = ReadPem(keyFile);
  } else {
    // The names of the kept files are filled in too, so that the message below can name them.
    pem = remote::tls::KeptCertificate(folder, ui::HostName(), ui::MachineAddresses());
    certificateFile = folder.path(remote::tls::kCertificateFile);
    keyFile = folder.path(remote::tls::kKeyFile);
  }
  try {
    auto credentials = std::make_shared<remote::tls::Credentials>(pem.certificate, pem.key);
    // The key's text is overwritten on success and on a TlsError alike, once Credentials has been
    // built from it or has refused it.
    std::fill(pem.key.begin(), pem.key.end(), '\0');
    return credentials;
  } catch (const remote::tls::TlsError& error) {
    std::fill(pem.key.begin(), pem.key.end(), '\0');
    throw remote::tls::TlsError(std::string(error.what()) + " (" + certificateFile + ", " +
                                keyFile + ")");
  }
}

}  // namespace app
