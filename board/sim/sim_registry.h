// The registry data that the simulated board's driver would have stored: one board record
// with an accepted Device ID and Base Address Register 2 = 0x0000E001.
#pragma once

#include <cstdint>

#include "board/registry.h"

namespace board::sim {

inline constexpr std::uint16_t kSimBoardBase = 0xE000;

MemoryRegistryStore SimRegistry();

}  // namespace board::sim
