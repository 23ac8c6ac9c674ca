// The system's random generator for mbedTLS on Windows: RtlGenRandom, exported by advapi32 as
// SystemFunction036, which every Windows and Wine has.
#include <windows.h>

#include <cstddef>

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

extern "C" int mbedtls_hardware_poll(void*, unsigned char* output, std::size_t length,
                                     std::size_t* written) {
  *written = 0;
  while (length > 0) {
    const ULONG part = length > 65536 ? 65536 : static_cast<ULONG>(length);
    if (!SystemFunction036(output, part)) return -1;
    output += part;
    length -= part;
    *written += part;
  }
  return 0;
}
