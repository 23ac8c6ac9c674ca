#include "board/win32/acces32_ports.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "board/exceptions.h"

// ACCES32.dll: cdecl, one 32-bit word per argument on the stack, the port pushed last, the
// caller removes the arguments. Only the low 8 bits of value reach the port; the result
// carries the byte read in its low 8 bits.
extern "C" {
__declspec(dllimport) void __cdecl OutPortB(std::uint32_t port, std::uint32_t value);
__declspec(dllimport) std::uint16_t __cdecl InPortB(std::uint32_t port);
}

namespace board::win32 {

Acces32Ports::~Acces32Ports() {
  if (mutex_) CloseHandle(mutex_);
}

void Acces32Ports::write(std::uint32_t port, std::uint8_t value) { OutPortB(port, value); }

std::uint16_t Acces32Ports::read(std::uint32_t port) { return InPortB(port); }

namespace {

std::string Address(std::uint16_t base) {
  char address[8];
  std::snprintf(address, sizeof address, "0x%04X", static_cast<unsigned>(base));
  return address;
}

// The board belongs to the machine, not to one logon session: the name is global, so a
// second user's KARVEN sees the first one's too. A mutex of another account cannot be
// opened (access denied): that also means the board is taken.
std::string MutexName(std::uint16_t base) { return "Global\\KARVEN-" + Address(base); }

}  // namespace

bool Acces32Ports::Held(std::uint16_t base) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MutexName(base).c_str());
  const DWORD error = GetLastError();
  if (mutex) CloseHandle(mutex);
  return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
}

void Acces32Ports::claim(std::uint16_t base, std::size_t /*record*/) {
  const std::string address = Address(base);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MutexName(base).c_str());
  const DWORD error = GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    if (mutex_) CloseHandle(mutex_);
    mutex_ = mutex;
    return;
  }
  if (mutex) CloseHandle(mutex);
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)
    throw Exception(std::string("KARVEN is already running on this board (") + address + ").");
  throw Exception(std::string("Cannot claim the board at ") + address + " (system error " +
                  std::to_string(error) + ").");
}

}  // namespace board::win32
