/*
 * Registers services with the system's DNS-SD responder and withdraws them at the end. add()
 * starts a registration and the system answers on a thread of its own, where the callback just
 * stores a status. The window thread polls these statuses through look(), run by a timer, and
 * passes the outcome to the events object. Registrations live on the heap at fixed addresses,
 * because the system keeps pointers into them until it has answered.
 */
#include "ui/win32/win32_announcer.h"

#include <stdexcept>

#include "ui/ui.h"

namespace ui::win32 {
namespace {

// How often the window thread looks for the system's answers, and how long the end waits for
// the withdrawals to be taken.
constexpr int kLookMilliseconds = 100;
constexpr int kWithdrawMilliseconds = 1000;
// 1000 / 10 makes 100 sleeps, shared by all registrations together.
constexpr int kWithdrawSleep = 10;
// DnsServiceRegister's "the request is under way": the answer comes through the callback.
constexpr DWORD kRequestPending = 9506;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string ErrorText(DWORD error) { return "DNS-SD error " + std::to_string(error); }

}  // namespace

// Throws when either call is missing. The destructor does not run after that, so the library is
// freed here first.
Win32Announcer::Win32Announcer(Application& application, std::string name, AnnouncerEvents& events)
    : application_(application), name_(std::move(name)), events_(events) {
  dnsapi_ = LoadLibraryW(L"dnsapi.dll");
  if (dnsapi_ != nullptr) {
    register_ = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi_, "DnsServiceRegister")));
    deregister_ = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi_, "DnsServiceDeRegister")));
    freeInstance_ = reinterpret_cast<FreeInstance>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi_, "DnsServiceFreeInstance")));
  }
  if (register_ == nullptr || deregister_ == nullptr) {
    if (dnsapi_ != nullptr) FreeLibrary(dnsapi_);
    throw std::runtime_error(
        "this Windows has no DNS-SD service registration (DnsServiceRegister of dnsapi.dll, "
        "Windows 10 1809 and later)");
  }
}

// Clears alive_ first, so a look() still queued finds false in its own shared copy and does not
// touch the destroyed object. Then it lets pending registrations finish and withdraws those that
// succeeded.
Win32Announcer::~Win32Announcer() {
  *alive_ = false;
  // The end waits in short sleeps, kWithdrawMilliseconds in all, for the system's answers.
  int sleeps = kWithdrawMilliseconds / kWithdrawSleep;
  auto wait = [&](Registration& r) {
    // ERROR_IO_PENDING stands for "no answer yet". Once the shared sleeps are used up, later
    // registrations are checked without waiting.
    while (r.status.load() == ERROR_IO_PENDING && sleeps > 0) {
      Sleep(kWithdrawSleep);
      --sleeps;
    }
    return r.status.load() != ERROR_IO_PENDING;
  };
  bool settled = true;
  for (auto& r : registrations_) {
    // A registration still under way is withdrawn once the system has taken it.
    if (!wait(*r)) {
      settled = false;
      continue;
    }
    // A registration that failed has nothing to withdraw.
    if (r->status.load() != ERROR_SUCCESS) continue;
    // Set before the call, since the callback may come before the call returns; set afterwards, it
    // could wipe out that answer.
    r->status = ERROR_IO_PENDING;
    if (deregister_(&r->request, nullptr) != kRequestPending) continue;
    if (!wait(*r)) settled = false;
  }
  // A callback that may still come needs its registration and the library: both are left.
  if (!settled) {
    // release() gives up ownership without deleting. Otherwise the vector would free memory that a
    // late callback still writes to.
    for (auto& r : registrations_) (void)r.release();
    return;
  }
  registrations_.clear();
  FreeLibrary(dnsapi_);
}

VOID WINAPI Win32Announcer::Completed(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  // The system's thread: it frees the instance it was given and sets the registration's own
  // atomic status, and touches nothing else.
  auto* r = static_cast<Registration*>(context);
  if (instance != nullptr && r->freeInstance != nullptr) r->freeInstance(instance);
  // An answer equal to the pending mark would be waited for without end, so it is stored as a
  // general failure.
  r->status = status == ERROR_IO_PENDING ? ERROR_GEN_FAILURE : status;
}

// With the name "bench" and the type "_http._tcp" the service is called "bench._http._tcp.local".
void Win32Announcer::add(const AnnouncedService& service) {
  auto r = std::make_unique<Registration>();
  const std::string host = HostName();
  r->serviceName = Wide(name_ + "." + service.type + ".local");
  r->hostName = Wide((host.empty() ? std::string("localhost") : host) + ".local");
  for (const auto& [key, value] : service.txt) {
    r->keys.push_back(Wide(key));
    r->values.push_back(Wide(value));
  }
  // The pointers are taken in a second loop, once both vectors are full: a push_back may move the
  // strings, and a short string's characters move with it.
  for (std::size_t i = 0; i < r->keys.size(); ++i) {
    r->keyPointers.push_back(r->keys[i].data());
    r->valuePointers.push_back(r->values[i].data());
  }
  r->instance.pszInstanceName = r->serviceName.data();
  r->instance.pszHostName = r->hostName.data();
  r->instance.wPort = service.port;
  r->instance.dwPropertyCount = static_cast<DWORD>(r->keys.size());
  r->instance.keys = r->keyPointers.empty() ? nullptr : r->keyPointers.data();
  r->instance.values = r->valuePointers.empty() ? nullptr : r->valuePointers.data();
  r->request.Version = DNS_QUERY_REQUEST_VERSION1;
  r->request.InterfaceIndex = 0;  // every interface
  r->request.pServiceInstance = &r->instance;
  r->request.pRegisterCompletionCallback = Completed;
  // The callback gets the registration itself. Moving the unique_ptr into the vector later does
  // not change this address.
  r->request.pQueryContext = r.get();
  r->freeInstance = freeInstance_;
  const DWORD started = register_(&r->request, nullptr);
  // The request was not taken on and no callback will follow, so the registration may be freed on
  // return.
  if (started != kRequestPending) {
    if (!reported_) events_.notAnnounced(ErrorText(started));
    reported_ = true;
    return;
  }
  registrations_.push_back(std::move(r));
  // One timer serves all registrations: a service added while a look is due does not start a
  // second.
  if (!looking_) {
    looking_ = true;
    application_.postAfter(kLookMilliseconds, [this, alive = alive_] {
      if (*alive) look();
    });
  }
}

// Handles each outcome once, marked by said. Failures are told at most once in the announcer's
// life, through reported_, which add() shares.
void Win32Announcer::look() {
  looking_ = false;
  bool waiting = false;
  bool fresh = false;
  for (auto& r : registrations_) {
    if (r->said) continue;
    const DWORD status = r->status.load();
    if (status == ERROR_IO_PENDING) {
      waiting = true;
      continue;
    }
    r->said = true;
    if (status == ERROR_SUCCESS) {
      fresh = true;
    } else if (!reported_) {
      reported_ = true;
      events_.notAnnounced(ErrorText(status));
    }
  }
  if (waiting) {
    looking_ = true;
    application_.postAfter(kLookMilliseconds, [this, alive = alive_] {
      if (*alive) look();
    });
  } else if (fresh) {
    events_.announced(name_);
    // Built as in add(), with the same fallback, so that the name told follows the same rule as
    // the one registered.
    const std::string host = HostName();
    events_.hostNamed((host.empty() ? std::string("localhost") : host) + ".local");
  }
}

}  // namespace ui::win32
