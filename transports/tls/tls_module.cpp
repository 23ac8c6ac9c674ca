// The module's side of the table: the glue that calls mbedTLS, each call kept from throwing.
#include "transports/tls/tls_module.h"

#include <exception>
#include <new>

#include "transports/tls/certificate.h"
#include "transports/tls/password.h"
#include "transports/tls/tls_session.h"

namespace remote::tls {
namespace {

// Runs work; false with its exception's message in *error when it throws.
template <typename Work>
bool Guarded(std::string* error, Work&& work) {
  // Exceptions must end here, as the program calls through plain function pointers and expects a
  // result and a text. The message is copied out because the exception is gone after the handler.
  try {
    work();
    return true;
  } catch (const std::exception& failure) {
    *error = failure.what();
  } catch (...) {
    *error = "an unknown failure";
  }
  return false;
}

// The handle must be one from newSession that has not been freed; the cast checks nothing.
ServerSession& Session(void* session) { return *static_cast<ServerSession*>(session); }

// The entries are matched to ModuleTable's fields by position, so both must keep the same order.
// The captureless lambdas convert to plain function pointers.
const ModuleTable kTable = {
    kModuleVersion,
    sizeof(ModuleTable),
    [](const std::string& certificatePem, const std::string& keyPem, std::string* fingerprint,
       std::string* error) -> void* {
      Credentials* made = nullptr;
      // The fingerprint is written only after success, so a failed call leaves the caller's string
      // as it was.
      if (!Guarded(error, [&] { made = new Credentials(certificatePem, keyPem); })) return nullptr;
      *fingerprint = made->fingerprint();
      return made;
    },
    [](void* credentials) { delete static_cast<Credentials*>(credentials); },
    [](void* credentials, std::string* error) -> void* {
      ServerSession* made = nullptr;
      // The result need not be tested: when the constructor throws, made is still null, which is
      // the failure value.
      Guarded(error, [&] { made = new ServerSession(*static_cast<Credentials*>(credentials)); });
      return made;
    },
    [](void* session) { delete static_cast<ServerSession*>(session); },
    [](void* session, std::string_view records, std::string* plain) {
      // The table gives this call no error text, so the message is dropped and the caller learns
      // only of the Failed state.
      std::string unused;
      if (!Guarded(&unused, [&] { Session(session).receive(records, *plain); }))
        return static_cast<int>(ServerSession::State::Failed);
      // Read after the call, so it includes a handshake completed or a close seen during it.
      return static_cast<int>(Session(session).state());
    },
    [](void* session, std::string_view plain) {
      std::string unused;
      if (!Guarded(&unused, [&] { Session(session).send(plain); }))
        return static_cast<int>(ServerSession::State::Failed);
      return static_cast<int>(Session(session).state());
    },
    [](void* session) {
      // The entry returns nothing, so a failure to queue the closing alert is swallowed.
      std::string unused;
      Guarded(&unused, [&] { Session(session).close(); });
    },
    [](void* session, std::string* records) { *records = Session(session).takeOutgoing(); },
    [](const std::string& host, const std::vector<std::string>& addresses, std::time_t now,
       std::string* certificatePem, std::string* keyPem, std::string* error) {
      return Guarded(error, [&] {
        // Made in a local first, so the caller's strings are assigned only once both parts exist.
        PemPair made = MakeCertificate(host, addresses, now);
        *certificatePem = std::move(made.certificate);
        *keyPem = std::move(made.key);
      });
    },
    [](std::string_view password, unsigned iterations, std::string* record, std::string* error) {
      return Guarded(error, [&] { *record = HashPassword(password, iterations); });
    },
    [](const std::string& record, std::string_view password, std::string* error) {
      bool same = false;
      // A match cannot be confused with a failure: -1 is returned before same is looked at.
      if (!Guarded(error, [&] { same = PasswordMatches(record, password); })) return -1;
      return same ? 1 : 0;
    },
    [](const std::string& record) {
      // Stays false when the check throws, so a failure counts as no record.
      bool is = false;
      std::string unused;
      Guarded(&unused, [&] { is = IsPasswordRecord(record); });
      return is;
    },
    [](std::size_t count, std::string* bytes, std::string* error) {
      return Guarded(error, [&] { *bytes = RandomBytes(count); });
    },
};

}  // namespace
}  // namespace remote::tls

// C linkage keeps the name unmangled, which the program's dlsym lookup by plain text needs;
// default visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) const remote::tls::ModuleTable*
karven_tls_module() {
  // The table has static storage, so the pointer holds for as long as the module stays loaded.
  return &remote::tls::kTable;
}
