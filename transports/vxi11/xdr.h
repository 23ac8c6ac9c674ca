// XDR, the data representation of ONC RPC: big-endian 32-bit units, opaque data and strings
// padded to a multiple of four bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace remote::xdr {

// Appends XDR items to a byte string.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void u32(std::uint32_t value);
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void boolean(bool value) { u32(value ? 1 : 0); }
  // Variable-length opaque data or a string: its length, the bytes, the padding.
  void opaque(std::string_view bytes);
  // Fixed-length opaque data: the bytes and the padding, no length.
  void fixed(std::string_view bytes);

 private:
  std::string& out_;
};

// Reads XDR items from bytes that a peer sent. A read past the end, or an opaque item longer
// than its bound, fails the reader: it then reads zeros and empty items, and ok() is false.
// Check ok() once the items are read, before acting on them.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  // A boolean is 0 or 1; any other value fails the reader.
  bool boolean();
  // Variable-length opaque data or a string of at most max bytes; a view into the bytes read.
  std::string_view opaque(std::size_t max);
  bool ok() const { return ok_; }
  // Bytes not read yet.
  std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }
  std::string_view rest() const { return ok_ ? bytes_.substr(at_) : std::string_view(); }
  void fail() { ok_ = false; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The padding after n bytes of opaque data.
inline constexpr std::size_t Padding(std::size_t n) { return (4 - n % 4) % 4; }

}  // namespace remote::xdr
