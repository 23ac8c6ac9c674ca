#include "board/win32/acces32_ports.h"

// ACCES32.dll: cdecl, one 32-bit word per argument on the stack, the port pushed last, the
// caller removes the arguments. Only the low 8 bits of value reach the port; the result
// carries the byte read in its low 8 bits.
extern "C" {
__declspec(dllimport) void __cdecl OutPortB(std::uint32_t port, std::uint32_t value);
__declspec(dllimport) std::uint16_t __cdecl InPortB(std::uint32_t port);
}

namespace board::win32 {

void Acces32Ports::write(std::uint32_t port, std::uint8_t value) { OutPortB(port, value); }

std::uint16_t Acces32Ports::read(std::uint32_t port) { return InPortB(port); }

}  // namespace board::win32
