// dnsapi.dll for the Wine tests: the DNS-SD registration that karven.exe looks up at run time,
// each call appended to dnsapi.log beside the DLL as one line in UTF-8:
//   register NAME host=HOST port=PORT txt=KEY=VALUE,KEY=VALUE
//   deregister NAME
// The outcome comes as the system's does, through the completion callback on a thread of its
// own. Built with KARVEN_DNSAPI_OLD, it stands for a Windows before 1809: the library is
// there, DnsServiceRegister is not.
#include <windows.h>
// After windows.h, whose types it uses.
#include <windns.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kRequestPending = 9506;

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

void Record(const std::string& line) {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&Record), &self);
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring log(path, length);
  log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"dnsapi.log";
  if (std::FILE* f = _wfopen(log.c_str(), L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

struct Completion {
  PDNS_SERVICE_REGISTER_COMPLETE callback;
  PVOID context;
};

DWORD WINAPI Complete(LPVOID argument) {
  const Completion* completion = static_cast<Completion*>(argument);
  Sleep(20);  // later than the call, as the system answers
  completion->callback(ERROR_SUCCESS, completion->context, nullptr);
  delete completion;
  return 0;
}

DWORD Answer(PDNS_SERVICE_REGISTER_REQUEST request) {
  if (request->pRegisterCompletionCallback == nullptr) return ERROR_INVALID_PARAMETER;
  auto* completion = new Completion{request->pRegisterCompletionCallback, request->pQueryContext};
  HANDLE thread = CreateThread(nullptr, 0, Complete, completion, 0, nullptr);
  if (thread == nullptr) {
    delete completion;
    return GetLastError();
  }
  CloseHandle(thread);
  return kRequestPending;
}

}  // namespace

extern "C" {

#ifndef KARVEN_DNSAPI_OLD
__declspec(dllexport) DWORD WINAPI
    DnsServiceRegister(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL /*cancel*/) {
  if (request == nullptr || request->pServiceInstance == nullptr) return ERROR_INVALID_PARAMETER;
  const DNS_SERVICE_INSTANCE& instance = *request->pServiceInstance;
  std::string txt;
  for (DWORD i = 0; i < instance.dwPropertyCount; ++i)
    txt += (i ? "," : "") + Utf8(instance.keys[i]) + "=" + Utf8(instance.values[i]);
  Record("register " + Utf8(instance.pszInstanceName) + " host=" + Utf8(instance.pszHostName) +
         " port=" + std::to_string(instance.wPort) + " txt=" + txt);
  return Answer(request);
}
#endif

__declspec(dllexport) DWORD WINAPI
    DnsServiceDeRegister(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL /*cancel*/) {
  if (request == nullptr || request->pServiceInstance == nullptr) return ERROR_INVALID_PARAMETER;
  Record("deregister " + Utf8(request->pServiceInstance->pszInstanceName));
  return Answer(request);
}

__declspec(dllexport) VOID WINAPI DnsServiceFreeInstance(PDNS_SERVICE_INSTANCE /*instance*/) {}

}  // extern "C"
