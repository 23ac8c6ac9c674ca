/*
 * Runs the server side of TLS in memory, without touching a socket. Credentials checks a
 * certificate with its key and builds one configuration, which the sessions made from it share and
 * which must outlive them. A session is fed records through receive, which finishes the handshake
 * and then yields plaintext; send encrypts. Whatever the library wants to transmit collects in a
 * buffer, so callers must take the outgoing bytes after receive, send and close alike.
 */
#include "transports/tls/tls_session.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "transports/tls/tls_state.h"

namespace remote::tls {
namespace {

// TLS 1.3's suites are all AEAD with ephemeral keys; of 1.2's only ECDHE with GCM or
// ChaCha20-Poly1305.
const int kSuites[] = {
    MBEDTLS_TLS1_3_AES_128_GCM_SHA256,
    MBEDTLS_TLS1_3_AES_256_GCM_SHA384,
    MBEDTLS_TLS1_3_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    0,
};

// Writes two upper-case digits per byte, high half first: 0x3F becomes 3F. With colons, 32 bytes
// give 64 digits and 31 separators.
std::string Hex(const unsigned char* bytes, std::size_t count, bool colons) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (colons && i > 0) text += ':';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

std::string ErrorText(int code) {
  char text[160];
  mbedtls_strerror(code, text, sizeof text);
  return text;
}

Random::Random() {
  // TLS 1.3 and the key generation reach the crypto through its PSA interface.
  if (psa_crypto_init() != PSA_SUCCESS) throw TlsError("the TLS library cannot start");
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&drbg);
  static const char kPersonal[] = "KARVEN front panel";
  // The generator keeps the pointer to entropy for later reseeding, so the two must live and stay
  // in place together. The personal text is only mixed into the seed, without its terminating NUL.
  const int failed = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                           reinterpret_cast<const unsigned char*>(kPersonal),
                                           sizeof kPersonal - 1);
  if (failed != 0) throw TlsError("the system gives no random numbers: " + ErrorText(failed));
}

Random::~Random() {
  // Released in the reverse order of setup, as the generator refers to the entropy context.
  mbedtls_ctr_drbg_free(&drbg);
  mbedtls_entropy_free(&entropy);
}

// Has the signature of the library's random callback; the untyped pointer passed beside it must be
// a Random.
int Random::Generate(void* random, unsigned char* output, std::size_t length) {
  return mbedtls_ctr_drbg_random(&static_cast<Random*>(random)->drbg, output, length);
}

std::string Fingerprint(const unsigned char* der, std::size_t length) {
  unsigned char digest[32];
  // The last argument 0 selects SHA-256; 1 would select SHA-224.
  mbedtls_sha256(der, length, digest, 0);
  return Hex(digest, sizeof digest, true);
}

// All three are initialized before anything is parsed, so the destructor can free them however far
// the Credentials constructor got.
Credentials::State::State() {
  mbedtls_x509_crt_init(&certificate);
  mbedtls_pk_init(&key);
  mbedtls_ssl_config_init(&config);
}

Credentials::State::~State() {
  // The configuration goes first because it points to the certificate and the key.
  mbedtls_ssl_config_free(&config);
  mbedtls_pk_free(&key);
  mbedtls_x509_crt_free(&certificate);
}

Credentials::Credentials(const std::string& certificatePem, const std::string& keyPem)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  // PEM is parsed with its terminating NUL.
  int failed = mbedtls_x509_crt_parse(
      &s.certificate, reinterpret_cast<const unsigned char*>(certificatePem.c_str()),
      certificatePem.size() + 1);
  // A positive result counts the certificates in the PEM that did not parse, so a partly readable
  // chain is refused as well.
  if (failed != 0) throw TlsError("the certificate does not read: " + ErrorText(failed));
  failed = mbedtls_pk_parse_key(&s.key, reinterpret_cast<const unsigned char*>(keyPem.c_str()),
                                keyPem.size() + 1, nullptr, 0, Random::Generate, &s.random);
  if (failed != 0) throw TlsError("the key does not read: " + ErrorText(failed));
  // Caught here, a key from another pair fails at start and not in each handshake.
  if (mbedtls_pk_check_pair(&s.certificate.pk, &s.key, Random::Generate, &s.random) != 0)
    throw TlsError("the key is not the certificate's");
  // The dates are checked just here, at construction; a certificate that expires later is not
  // noticed by this object.
  if (mbedtls_x509_time_is_past(&s.certificate.valid_to))
    throw TlsError("the certificate has expired");
  if (mbedtls_x509_time_is_future(&s.certificate.valid_from))
    throw TlsError("the certificate is not valid yet");
  fingerprint_ = Fingerprint(s.certificate.raw.p, s.certificate.raw.len);

  // The defaults have to come first, since the calls below override parts of them.
  failed = mbedtls_ssl_config_defaults(&s.config, MBEDTLS_SSL_IS_SERVER,
                                       MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
  if (failed != 0) throw TlsError("TLS cannot be set up: " + ErrorText(failed));
  mbedtls_ssl_conf_min_tls_version(&s.config, MBEDTLS_SSL_VERSION_TLS1_2);
  mbedtls_ssl_conf_max_tls_version(&s.config, MBEDTLS_SSL_VERSION_TLS1_3);
  mbedtls_ssl_conf_ciphersuites(&s.config, kSuites);
  mbedtls_ssl_conf_rng(&s.config, Random::Generate, &s.random);
  mbedtls_ssl_conf_renegotiation(&s.config, MBEDTLS_SSL_RENEGOTIATION_DISABLED);
  // Only pointers are stored, which is why certificate, key and configuration live together in
  // State.
  failed = mbedtls_ssl_conf_own_cert(&s.config, &s.certificate, &s.key);
  if (failed != 0) throw TlsError("the certificate cannot serve: " + ErrorText(failed));
}

Credentials::~Credentials() = default;

// The library's context with the two buffers that stand in for a socket. The context keeps a
// pointer to this object, so it must not move while the session lives.
struct ServerSession::Impl {
  mbedtls_ssl_context ssl;
  std::string_view incoming;
  std::string outgoing;

  static int Send(void* self, const unsigned char* bytes, std::size_t length) {
    static_cast<Impl*>(self)->outgoing.append(reinterpret_cast<const char*>(bytes), length);
    // The buffer takes everything, so the library is never told to retry a write.
    return static_cast<int>(length);
  }
  static int Receive(void* self, unsigned char* bytes, std::size_t length) {
    std::string_view& incoming = static_cast<Impl*>(self)->incoming;
    // Tells the library that more bytes may come later; 0 would mean the stream has ended. A
    // record cut in two thus waits in the library until the next receive.
    if (incoming.empty()) return MBEDTLS_ERR_SSL_WANT_READ;
    const std::size_t taken = std::min(length, incoming.size());
    std::memcpy(bytes, incoming.data(), taken);
    incoming.remove_prefix(taken);
    return static_cast<int>(taken);
  }
};

ServerSession::ServerSession(Credentials& credentials) : impl_(std::make_unique<Impl>()) {
  mbedtls_ssl_init(&impl_->ssl);
  const int failed = mbedtls_ssl_setup(&impl_->ssl, &credentials.state().config);
  if (failed != 0) {
    // The destructor does not run when the constructor throws, so the context is freed here.
    mbedtls_ssl_free(&impl_->ssl);
    throw TlsError("a TLS connection cannot be set up: " + ErrorText(failed));
  }
  mbedtls_ssl_set_bio(&impl_->ssl, impl_.get(), Impl::Send, Impl::Receive, nullptr);
}

ServerSession::~ServerSession() { mbedtls_ssl_free(&impl_->ssl); }

ServerSession::State ServerSession::receive(std::string_view records, std::string& plain) {
  // After an end or a failure, further bytes are ignored and the state stays as it is.
  if (state_ == State::Ended || state_ == State::Failed) return state_;
  impl_->incoming = records;
  mbedtls_ssl_context* ssl = &impl_->ssl;
  if (state_ == State::Handshake) {
    // Each call resumes where the last one ran out of bytes, so a handshake may spread over many
    // receives.
    const int result = mbedtls_ssl_handshake(ssl);
    if (result == 0) {
      state_ = State::Open;
    } else if (result != MBEDTLS_ERR_SSL_WANT_READ && result != MBEDTLS_ERR_SSL_WANT_WRITE) {
      state_ = State::Failed;
      return state_;
    }
  }
  // Entered straight after a completed handshake too, since the same bytes may already carry the
  // first request. It drains the input: a record of 10000 bytes comes out as 4096, 4096 and 1808.
  while (state_ == State::Open) {
    unsigned char buffer[4096];
    const int got = mbedtls_ssl_read(ssl, buffer, sizeof buffer);
    if (got > 0) {
      plain.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
      continue;
    }
    if (got == MBEDTLS_ERR_SSL_WANT_READ || got == MBEDTLS_ERR_SSL_WANT_WRITE) break;
    // The peer's closing alert, or an end of data, is an orderly end; other errors fail the
    // session.
    state_ = got == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || got == 0 ? State::Ended : State::Failed;
  }
  // The view points into the caller's bytes, which need not outlive this call.
  impl_->incoming = {};
  return state_;
}

void ServerSession::send(std::string_view plain) {
  // Text given before the handshake is complete is dropped, not queued. Ended still passes,
  // because a peer that has finished sending may be waiting for its answer.
  if (state_ != State::Open && state_ != State::Ended) return;
  while (!plain.empty()) {
    // One call may take only part of the text, so the loop goes on with the rest.
    const int put = mbedtls_ssl_write(
        &impl_->ssl, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    if (put <= 0) {
      state_ = State::Failed;
      return;
    }
    plain.remove_prefix(static_cast<std::size_t>(put));
  }
}

void ServerSession::close() {
  // Without a completed handshake, or after a failure, no closing alert is queued.
  if (state_ == State::Open || state_ == State::Ended) mbedtls_ssl_close_notify(&impl_->ssl);
}

// The buffer is left empty, so the same records are not handed out twice.
std::string ServerSession::takeOutgoing() { return std::exchange(impl_->outgoing, {}); }

}  // namespace remote::tls
