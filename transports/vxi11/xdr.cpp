/*
 * Writes and reads XDR values as big-endian four-byte units. A failed read sticks and later reads
 * yield zero or empty, so callers can read all arguments and check ok() once.
 */
#include "transports/vxi11/xdr.h"

namespace remote::xdr {

void Writer::u32(std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  out_.append(bytes, 4);
}

void Writer::opaque(std::string_view bytes) {
  // "inst0" becomes the length 5, its five bytes and three zeros, 12 bytes in all.
  u32(static_cast<std::uint32_t>(bytes.size()));
  fixed(bytes);
}

void Writer::fixed(std::string_view bytes) {
  out_.append(bytes);
  out_.append(Padding(bytes.size()), '\0');
}

std::uint32_t Reader::u32() {
  if (!ok_ || bytes_.size() - at_ < 4) {
    ok_ = false;
    return 0;
  }
  // Plain char may be signed, and bytes from 0x80 up would then spill into the higher bits.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
  at_ += 4;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool Reader::boolean() {
  const std::uint32_t value = u32();
  if (value > 1) ok_ = false;
  return ok_ && value == 1;
}

std::string_view Reader::opaque(std::size_t max) {
  const std::uint32_t length = u32();
  if (!ok_) return {};
  // The length and its padding must fit in what is left; compared without overflow.
  const std::size_t left = bytes_.size() - at_;
  if (length > max || length > left || Padding(length) > left - length) {
    ok_ = false;
    return {};
  }
  // A view into the input, not a copy: deviceWrite copies it before a wait can outlast the record.
  const std::string_view bytes = bytes_.substr(at_, length);
  at_ += length + Padding(length);
  return bytes;
}

}  // namespace remote::xdr
