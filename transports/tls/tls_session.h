// TLS of the front panel's connections, from mbedTLS, as a byte filter: records in, the
// plaintext they carry out, and records to send for the plaintext of the answers. It holds no
// socket; the listener beside it carries the bytes. TLS 1.2 and 1.3 only, and only suites with
// forward secrecy and authenticated encryption.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace remote::tls {

// A certificate or key that cannot serve; the message says why, in one line.
class TlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A TLS record's first byte is its content type; a handshake's is 22. An HTTP request starts
// with a letter, so the first byte of a connection tells the two apart.
inline constexpr unsigned char kHandshakeRecord = 0x16;

// The certificate and key one server presents, read once and shared by its connections.
class Credentials {
 public:
  // PEM texts of the certificate (the server's first, then its chain) and its private key.
  // Raises TlsError when either does not read, when they do not belong together, or when the
  // certificate has expired or is not valid yet.
  Credentials(const std::string& certificatePem, const std::string& keyPem);
  ~Credentials();
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  // The SHA-256 of the server's certificate as browsers show it: "AB:CD:...".
  const std::string& fingerprint() const { return fingerprint_; }

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
  std::string fingerprint_;
};

// One connection's TLS, server side.
class ServerSession {
 public:
  explicit ServerSession(Credentials& credentials);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  enum class State {
    Handshake,  // records are still being exchanged before any plaintext
    Open,       // plaintext flows both ways
    Ended,      // the peer said it sends no more (close_notify)
    Failed,     // the peer broke the protocol or refused: send what waits, then close
  };
  // Takes records as received; appends the plaintext they carried to plain.
  State receive(std::string_view records, std::string& plain);
  // Seals plaintext for sending once the handshake is done.
  void send(std::string_view plain);
  // Says the server sends no more.
  void close();
  // Records waiting to go out, taken.
  std::string takeOutgoing();
  State state() const { return state_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  State state_ = State::Handshake;
};

}  // namespace remote::tls
