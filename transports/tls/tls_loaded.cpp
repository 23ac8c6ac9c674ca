// The TLS glue's functions as the Linux programs have them: each forwards to the module, which
// is opened at the first call. A module that is missing or does not fit raises TlsError, which
// the page's start reports as its failure.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "transports/tls/certificate.h"
#include "transports/tls/password.h"
#include "transports/tls/tls_module.h"
#include "transports/tls/tls_session.h"

namespace remote::tls {
namespace {

// The folder of the running program: the build tree keeps the module beside it.
std::string ProgramFolder() {
  // readlink writes no terminating NUL, so the string below is built from the returned length.
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  // A program at /opt/app/bin/tool gives /opt/app/bin. An empty result stands for failure, and
  // also for a program directly under the root.
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// Gives the module's table, loading it on the first call. The static's initializer runs once even
// with several threads, so a failure is final for the process: later calls raise the same message
// without trying again.
const ModuleTable& Module() {
  static std::string failure;
  static const ModuleTable* loaded = []() -> const ModuleTable* {
    std::vector<std::string> places;
    const std::string beside = ProgramFolder();
    if (!beside.empty()) places.push_back(beside + "/" + kModuleFile);
    // Installed: the package's private folder, lib/karven beside the programs' bin.
    places.push_back((beside.empty() ? std::string(".") : beside) + "/../lib/karven/" +
                     kModuleFile);
    void* module = nullptr;
    for (const std::string& place : places) {
      // Only an absent file moves the search on; one that is there but does not load ends it with
      // the loader's reason.
      if (access(place.c_str(), F_OK) != 0) continue;
      // RTLD_NOW makes unresolved symbols fail here instead of in a later call, and RTLD_LOCAL
      // keeps the module's symbols out of the lookup for other libraries. The handle is never
      // closed, so the table's pointers stay valid.
      module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        failure = "the TLS module does not load: " + std::string(dlerror());
        return nullptr;
      }
      break;
    }
    if (module == nullptr) {
      failure = std::string("the TLS module ") + kModuleFile + " is in neither " + places.front() +
                " nor " + places.back();
      return nullptr;
    }
    using Entry = const ModuleTable* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "karven_tls_module"));
    const ModuleTable* table = entry != nullptr ? entry() : nullptr;
    // Version and size are the table's first two fields, checked before any function pointer
    // behind them is used.
    if (table == nullptr || table->version != kModuleVersion ||
        table->size != sizeof(ModuleTable)) {
      failure = "the TLS module is not this program's";
      return nullptr;
    }
    return table;
  }();
  if (loaded == nullptr) throw TlsError(failure);
  return *loaded;
}

}  // namespace

// On this side the state is only a handle to the module's own Credentials object, which the module
// both makes and deletes.
struct Credentials::State {
  void* handle = nullptr;
};

Credentials::Credentials(const std::string& certificatePem, const std::string& keyPem)
    : state_(std::make_unique<State>()) {
  std::string error;
  state_->handle = Module().newCredentials(certificatePem, keyPem, &fingerprint_, &error);
  // Throwing here means the destructor does not run, so a null handle is never passed to
  // freeCredentials.
  if (state_->handle == nullptr) throw TlsError(error);
}

// The constructor has already loaded the module, so Module() cannot throw in this destructor.
Credentials::~Credentials() { Module().freeCredentials(state_->handle); }

struct ServerSession::Impl {
  void* handle = nullptr;
};

ServerSession::ServerSession(Credentials& credentials) : impl_(std::make_unique<Impl>()) {
  std::string error;
  // Passes the module's handle, not this object: the Credentials class has a different State on
  // each side.
  impl_->handle = Module().newSession(credentials.state().handle, &error);
  if (impl_->handle == nullptr) throw TlsError(error);
}

ServerSession::~ServerSession() { Module().freeSession(impl_->handle); }

ServerSession::State ServerSession::receive(std::string_view records, std::string& plain) {
  // The module reports its state as a number, copied here so that this object's state follows the
  // module's.
  state_ = static_cast<State>(Module().receive(impl_->handle, records, &plain));
  return state_;
}

void ServerSession::send(std::string_view plain) {
  state_ = static_cast<State>(Module().send(impl_->handle, plain));
}

// The alert is only queued by this; takeOutgoing has to fetch it afterwards.
void ServerSession::close() { Module().close(impl_->handle); }

std::string ServerSession::takeOutgoing() {
  std::string records;
  Module().takeOutgoing(impl_->handle, &records);
  return records;
}

PemPair MakeCertificate(const std::string& host, const std::vector<std::string>& addresses,
                        std::time_t now) {
  PemPair made;
  std::string error;
  // Failures cross the boundary as false with a text and become exceptions again on this side, as
  // in the functions below.
  if (!Module().makeCertificate(host, addresses, now, &made.certificate, &made.key, &error))
    throw TlsError(error);
  return made;
}

std::string HashPassword(std::string_view password, unsigned iterations) {
  std::string record;
  std::string error;
  if (!Module().hashPassword(password, iterations, &record, &error)) throw TlsError(error);
  return record;
}

bool PasswordMatches(const std::string& record, std::string_view password) {
  std::string error;
  const int same = Module().passwordMatches(record, password, &error);
  // An error is kept apart from a wrong password: negative raises, 0 is no match and 1 is a match.
  if (same < 0) throw TlsError(error);
  return same == 1;
}

// There is no error text here: a failure inside the module reads as false, but a module that does
// not load still raises.
bool IsPasswordRecord(const std::string& record) { return Module().isPasswordRecord(record); }

std::string RandomBytes(std::size_t count) {
  std::string bytes;
  std::string error;
  if (!Module().randomBytes(count, &bytes, &error)) throw TlsError(error);
  return bytes;
}

}  // namespace remote::tls
