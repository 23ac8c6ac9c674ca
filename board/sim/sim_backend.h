// The simulated board as a backend: its driver's registry data, the board itself as the port
// backend, and the serial "SIM".
#pragma once

#include "board/backend.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"

namespace board::sim {

class SimBackend final : public Backend {
 public:
  SimBackend() : registry_(SimRegistry()), board_(kSimBoardBase) {}

  RegistryStore& registry() override { return registry_; }
  PortBackend& ports() override { return board_; }
  std::string serial(std::uint16_t /*base*/) const override { return "SIM"; }

  // What the board holds, for the board view.
  SimBoard& board() { return board_; }

 private:
  MemoryRegistryStore registry_;
  SimBoard board_;
};

}  // namespace board::sim
