// What the TLS glue's files share of mbedTLS: its random generator, the credentials' state.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstddef>
#include <string>

#include "transports/tls/tls_session.h"

namespace remote::tls {

// The library's generator, seeded from the system's.
struct Random {
  Random();
  ~Random();
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;
  static int Generate(void* random, unsigned char* output, std::size_t length);
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
};

struct Credentials::State {
  State();
  ~State();
  Random random;
  mbedtls_x509_crt certificate;
  mbedtls_pk_context key;
  mbedtls_ssl_config config;
};

// The library's message for an error code.
std::string ErrorText(int code);
// The SHA-256 of a certificate's DER as "AB:CD:...".
std::string Fingerprint(const unsigned char* der, std::size_t length);

}  // namespace remote::tls
