#include "board/ports.h"

namespace board {

void InitPorts(Ports& ports, std::uint16_t base) {
  // The mode word clears the output latches; the next two writes put A and C idle.
  ports.OutPortB(base + I8255_CTRL_REG, kBoardModeWord);
  ports.OutPortB(base + I8255_DATA_A_REG, kPortAIdle);
  ports.OutPortB(base + I8255_DATA_C_REG, kPortCIdle);
}

}  // namespace board
