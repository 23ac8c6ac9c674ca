// The TLS glue as the Linux programs load it: mbedTLS and everything that calls it live in a
// module of their own, opened at the first use (the page served over HTTPS, a password set or
// checked), so a program that serves no HTTPS maps none of the library's pages. The module and
// the programs are built together by the same compiler; the table below is all they share, and
// no exception crosses it.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace remote::tls {

// The module's file, beside the program in the build tree, in lib/karven beside the bin folder
// of the installed program.
inline constexpr const char* kModuleFile = "karven-tls.so";
// Raised whenever the table's layout changes, so a stale module is refused, not misread.
inline constexpr unsigned kModuleVersion = 1;

// The module's functions. Those that can fail return false (or null) with the reason, one
// line, in *error.
struct ModuleTable {
  unsigned version;
  std::size_t size;  // sizeof(ModuleTable) in the module

  // Credentials: a handle, with the certificate's fingerprint.
  void* (*newCredentials)(const std::string& certificatePem, const std::string& keyPem,
                          std::string* fingerprint, std::string* error);
  void (*freeCredentials)(void* credentials);
  // One connection's session over credentials.
  void* (*newSession)(void* credentials, std::string* error);
  void (*freeSession)(void* session);
  // The session's state after each call, as ServerSession::State's value.
  int (*receive)(void* session, std::string_view records, std::string* plain);
  int (*send)(void* session, std::string_view plain);
  void (*close)(void* session);
  void (*takeOutgoing)(void* session, std::string* records);

  bool (*makeCertificate)(const std::string& host, const std::vector<std::string>& addresses,
                          std::time_t now, std::string* certificatePem, std::string* keyPem,
                          std::string* error);
  bool (*hashPassword)(std::string_view password, unsigned iterations, std::string* record,
                       std::string* error);
  // 1 when password is the record's, 0 when not, -1 on an error.
  int (*passwordMatches)(const std::string& record, std::string_view password, std::string* error);
  bool (*isPasswordRecord)(const std::string& record);
  bool (*randomBytes)(std::size_t count, std::string* bytes, std::string* error);
};

}  // namespace remote::tls

// The one symbol the module exports.
extern "C" const remote::tls::ModuleTable* karven_tls_module();
