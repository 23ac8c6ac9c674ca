// A client's status registers, as IEEE 488.2 and SCPI define them: the Standard Event Status
// Register and its mask, the service request mask, the OPERation and QUEStionable registers,
// and the error queue. Each client has its own; the conditions they watch are the instrument's.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/error_queue.h"

namespace remote {

// Standard Event Status Register bits that are not errors' (see EventBit for those).
inline constexpr std::uint8_t kOperationComplete = 1 << 0;
inline constexpr std::uint8_t kPowerOn = 1 << 7;

// Status Byte bits.
inline constexpr std::uint8_t kErrorQueueSummary = 1 << 2;
inline constexpr std::uint8_t kQuestionableSummary = 1 << 3;
inline constexpr std::uint8_t kMessageAvailable = 1 << 4;
inline constexpr std::uint8_t kEventSummary = 1 << 5;
inline constexpr std::uint8_t kMasterSummary = 1 << 6;
inline constexpr std::uint8_t kOperationSummary = 1 << 7;

// The device's bits of the SCPI registers.
inline constexpr std::uint16_t kOperationLocked = 1 << 8;            // a client holds the lock
inline constexpr std::uint16_t kQuestionableStartupFailed = 1 << 9;  // no board, or start-up failed
inline constexpr std::uint16_t kQuestionableReadBackFailed = 1 << 10;  // a bank never read back

// The SCPI registers take 15 bits; bit 15 is always 0.
inline constexpr std::uint16_t kRegisterBits = 0x7FFF;

// One SCPI status register: a condition seen through the transition filters into the event
// register, and the enable mask that makes the event register's summary.
struct EventRegister {
  std::uint16_t condition = 0;  // as last sampled
  std::uint16_t event = 0;
  std::uint16_t enable = 0;
  std::uint16_t positive = kRegisterBits;  // PTRansition: rising bits that set their event
  std::uint16_t negative = 0;              // NTRansition: falling bits that set their event

  // Takes the condition as it is now; its transitions set event bits through the filters.
  void sample(std::uint16_t now);
  std::uint16_t takeEvent();
  void preset();
  bool summary() const { return (event & enable) != 0; }
};

class Status {
 public:
  // The registers of a new client start as an instrument's at power-on: PON set.
  Status() = default;

  // Queues the error and sets its event bit; a full queue's overflow sets its own.
  void report(int code, const std::string& detail);
  // *CLS: empties the queue and clears the Standard Event Status Register and the event
  // registers; masks and transition filters stay.
  void clear();
  // *STB?: computed, never cleared. messageAvailable: answers wait to be read.
  std::uint8_t statusByte(bool messageAvailable) const;
  // Takes the instrument's conditions as they are now.
  void sample(std::uint16_t operation, std::uint16_t questionable) {
    this->operation.sample(operation);
    this->questionable.sample(questionable);
  }

  ErrorQueue errors;
  std::uint8_t events = kPowerOn;  // Standard Event Status Register
  std::uint8_t eventEnable = 0;    // *ESE
  std::uint8_t serviceEnable = 0;  // *SRE; bit 6 is never set
  EventRegister operation;
  EventRegister questionable;
};

}  // namespace remote
