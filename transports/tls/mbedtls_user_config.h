/* KARVEN's additions to mbedTLS's default configuration. On Windows the library's own entropy
 * source would bring bcrypt.dll among the program's imports; the system's generator is reached
 * through advapi32's RtlGenRandom instead (ui/win32/system_entropy.cpp), as the library's
 * hardware-source hook. */
#if defined(_WIN32)
#define MBEDTLS_NO_PLATFORM_ENTROPY
#define MBEDTLS_ENTROPY_HARDWARE_ALT
#endif
