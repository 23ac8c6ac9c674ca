// The scan: KARVEN steps through a list of channels by itself, as a switch instrument does.
// A scan starts by putting every channel of its list at level 1; each step puts its channel
// at level 0, holds it for the channel's dwell and puts it back to level 1 before the next
// step, so at most one channel of the list is ever at 0. A sweep is one pass through the list;
// the trigger source decides when each sweep starts. The dwell is timed from the bank write
// that set the channel to 0, by the window layer's precise timers, never shorter.
//
// While a scan runs, level changes of the clients are refused; the operator at the window (or
// the page) ends it and then has his way. Everything runs on the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "instrument/lock.h"
#include "instrument/scan_settings.h"
#include "ui/precise_timer.h"

namespace console {
class TMainForm;
}

namespace remote {

class Status;

// OPERation condition bits of a scan.
inline constexpr std::uint16_t kOperationSweeping = 1 << 4;           // a sweep runs
inline constexpr std::uint16_t kOperationWaitingForTrigger = 1 << 5;  // a scan waits for it

// What a scan asks of the instrument it runs in.
class ScanHost {
 public:
  virtual ~ScanHost() = default;
  // The status registers of a client, nullptr once it is gone.
  virtual Status* statusOf(OwnerId client) = 0;
  // The scan's condition changed: every client's registers take it now.
  virtual void conditionChanged() = 0;
};

class Scan {
 public:
  Scan(console::TMainForm& form, ScanHost& host);
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;
  ~Scan();

  ScanSettings settings;

  bool running() const { return state_ != State::Idle; }
  OwnerId owner() const { return owner_; }
  // The OPERation condition bits of the scan.
  std::uint16_t condition() const;
  // The channel of the running step, -1 between steps or without a scan.
  int channelNow() const {
    return state_ == State::Dwelling && index_ < settings.list.size() ? settings.list[index_] : -1;
  }
  // What names the running scan in the others' errors and on the window.
  std::string description() const;

  // INITiate: starts a scan of the settings for owner (named ownerName). Raises CommandError:
  // -213 while a scan runs, -221 for an empty list or a step that an exclusion group refuses
  // (nothing written), -240 when a bank fails.
  void start(OwnerId owner, const std::string& ownerName);
  // *TRG: starts a sweep of a scan waiting for a BUS trigger; -211 otherwise.
  void trigger();
  // ABORt: ends the scan at once, the channel of its step back at level 1.
  void abort();
  // The operator's click, key, clock button or page action: the scan ends at once and its
  // owner finds -200 "scan ended by the operator" in its queue.
  void endByOperator();
  // The owner is gone: nobody can end the scan any more but the operator, so it ends.
  void ownerGone(OwnerId client);
  // *OPC of the owner while the scan runs: OPC is set in its *ESR? once the scan ends.
  void completeLater() { opcArmed_ = true; }

 private:
  enum class State { Idle, WaitingForTrigger, Dwelling };

  void beginSweep();
  void stepOn();
  void timerDue();
  void stepOff();
  void sweepDone();
  // Ends the scan: the channel of the step back at 1 (unless it cannot be written), the caption
  // back, OPC for a *OPC that waits; error (when not 0) queued for the owner.
  void finish(int error, const std::string& detail);
  void setChannel(int channel, int level);
  void showOnWindow(bool force);
  void setState(State state);

  console::TMainForm& form_;
  ScanHost& host_;
  std::unique_ptr<ui::PreciseTimer> timer_;
  State state_ = State::Idle;
  OwnerId owner_ = 0;
  std::string ownerName_;
  bool opcArmed_ = false;
  std::size_t index_ = 0;                   // the step in the list
  bool stepLow_ = false;                    // its channel is at 0
  std::int64_t sweepsDone_ = 0;             // of this scan
  ui::PreciseClock::time_point nextSweep_;  // TIMer: when the next sweep is due
  std::string caption_;                     // the window's caption before the scan
  ui::PreciseClock::time_point captionShown_;
  bool captionFresh_ = false;  // the caption shows this scan
};

}  // namespace remote
