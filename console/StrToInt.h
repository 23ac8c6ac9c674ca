// The text-to-integer conversion of the command box.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// Optional leading spaces, then an optionally signed decimal number or a hexadecimal one with
// the prefix "$", "x", "X", "0x" or "0X" (at most 8 significant digits, read as two's
// complement), and nothing after. Raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

}  // namespace console
