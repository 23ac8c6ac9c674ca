// The instrument that remote control's clients share: the main window and through it the
// board, the *IDN? serial, the one lock, and the conditions that every client's status
// registers watch.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "console/MainUnit.h"
#include "instrument/identity.h"
#include "instrument/lock.h"
#include "instrument/scan.h"
#include "instrument/setup_store.h"
#include "instrument/status.h"

namespace remote {

// The manufacturer and model fields of the identity.
inline constexpr const char* kManufacturer = "KARVEN";
inline constexpr const char* kModel = "PCI-DIO24D/H";

class Instrument final : private ScanHost {
 public:
  // serial: the serial number field of *IDN? ("SIM", "0xE000", or "0" with no board).
  // setups: where *SAV, *RCL and the labels keep what they hold; nullptr: nowhere, and those
  // commands fail.
  Instrument(console::TMainForm& form, std::string serial, SetupStore* setups = nullptr);
  ~Instrument() override;
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  console::TMainForm& form() const { return form_; }
  const std::string& serial() const { return identity_.serial; }
  // What *IDN? answers, and the page, LXI's document and the announcements give.
  const Identity& identity() const { return identity_; }
  Lock& lock() { return lock_; }
  SetupStore* setups() const { return setups_; }
  // Whether the instrument shows itself to whoever looks for it (SYSTem:IDENtify, the page's
  // control): its window comes to the front and flashes; nothing on the board changes.
  bool identifying() const { return identifying_; }
  void identify(bool on) {
    identifying_ = on;
    form_.form().identify(on);
  }
  Scan& scan() { return scan_; }
  // Whether an overlapped command of the client (its INITiate) is still under way: its *OPC?
  // and *WAI wait for it.
  bool pending(OwnerId client) const { return scan_.running() && scan_.owner() == client; }

  // A new client, whose status registers see the conditions from now on; its id.
  OwnerId join(Status& status);
  // The client is gone: its lock ends and its registers are no longer watched.
  void leave(OwnerId client);

  // What the instrument is in now: the OPERation and QUEStionable condition registers.
  std::uint16_t operationCondition() const;
  std::uint16_t questionableCondition() const;
  // Every client's registers take the conditions as they are now, so that each sees the
  // transitions that a command of any client or the operator caused.
  void sample();

 private:
  Status* statusOf(OwnerId client) override;
  void conditionChanged() override { sample(); }

  console::TMainForm& form_;
  Identity identity_;
  SetupStore* setups_;
  Lock lock_;
  bool identifying_ = false;
  Scan scan_;
  int operatorHook_ = 0;
  std::map<OwnerId, Status*> clients_;
  OwnerId next_ = 1;
};

}  // namespace remote
