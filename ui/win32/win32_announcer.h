// DNS-SD on Windows through the system's own responder: DnsServiceRegister and
// DnsServiceDeRegister of dnsapi.dll (Windows 10 1809 and later), looked up when announcing
// starts, so that the program's imports stay as they are and it still starts on an older
// Windows, where it only says that it is not announced.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <windns.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ui/announcer.h"
#include "ui/ui.h"

namespace ui::win32 {

class Win32Announcer final : public Announcer {
 public:
  // Raises a failure saying why when this Windows has no DNS-SD.
  Win32Announcer(Application& application, std::string name, AnnouncerEvents& events);
  ~Win32Announcer() override;

  void add(const AnnouncedService& service) override;

 private:
  using Register = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
  using FreeInstance = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);

  // One service as the system holds it; its memory stays put until the system is done with it.
  struct Registration {
    std::wstring serviceName;  // "instance._type._tcp.local"
    std::wstring hostName;     // "bench3.local"
    std::vector<std::wstring> keys, values;
    std::vector<PWSTR> keyPointers, valuePointers;
    DNS_SERVICE_INSTANCE instance{};
    DNS_SERVICE_REGISTER_REQUEST request{};
    // Set by the system's completion, from its own thread; the window thread looks at it.
    std::atomic<DWORD> status{ERROR_IO_PENDING};
    FreeInstance freeInstance = nullptr;
    bool said = false;  // its outcome was reported
  };

  static VOID WINAPI Completed(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance);
  // Reports the outcomes that came since the last look; looks again while one is awaited.
  void look();

  Application& application_;
  std::string name_;
  AnnouncerEvents& events_;
  HMODULE dnsapi_ = nullptr;
  Register register_ = nullptr;
  Register deregister_ = nullptr;
  FreeInstance freeInstance_ = nullptr;
  std::vector<std::unique_ptr<Registration>> registrations_;
  bool looking_ = false;
  bool reported_ = false;  // a failure was said already
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui::win32
