#include "instrument/scan.h"

#include <array>
#include <exception>

#include "console/MainUnit.h"
#include "instrument/error_queue.h"
#include "instrument/status.h"

namespace remote {
namespace {

// The caption follows the steps at most this often: a title bar redrawn at every millisecond's
// step would cost the steps their timing, and nobody reads that fast.
constexpr auto kCaptionInterval = std::chrono::milliseconds(100);

std::chrono::microseconds Duration(Microseconds time) { return std::chrono::microseconds(time); }

}  // namespace

Scan::Scan(console::TMainForm& form, ScanHost& host) : form_(form), host_(host) {}

Scan::~Scan() = default;

std::uint16_t Scan::condition() const {
  switch (state_) {
    case State::Idle: return 0;
    case State::WaitingForTrigger: return kOperationWaitingForTrigger;
    case State::Dwelling: return kOperationSweeping;
  }
  return 0;
}

std::string Scan::description() const {
  std::string text = "the scan of " + ownerName_;
  if (channelNow() >= 0) text += " (channel " + std::to_string(channelNow()) + " now)";
  return text;
}

void Scan::start(OwnerId owner, const std::string& ownerName) {
  if (running()) throw CommandError(kInitIgnored, description() + " runs already");
  if (settings.list.empty())
    throw CommandError(kSettingsConflict, "the scan list is empty; ROUTe:SCAN sets it");
  if (!timer_) timer_ = form_.application().preciseTimer([this] { timerDue(); });
  // Every channel of the list at level 1 first: from here on only the step's channel is at 0.
  std::array<std::uint8_t, board::kBankCount> mask{};
  std::array<std::uint8_t, board::kBankCount> high;
  high.fill(0xFF);
  for (int channel : settings.list)
    mask[channel / 8] |= static_cast<std::uint8_t>(1 << channel % 8);
  // While the scan runs only its own steps change levels, so a step that would put a list
  // channel at 0 beside a channel of its exclusion group outside the list is known now: such
  // a scan does not start, and nothing is written.
  std::array<bool, board::kChannelCount> asked{};
  for (int channel : settings.list) {
    if (asked[channel]) continue;
    asked[channel] = true;
    std::array<std::uint8_t, board::kBankCount> step = high;
    step[channel / 8] = static_cast<std::uint8_t>(~(1 << channel % 8));
    const std::string refusal = form_.LevelRefusal(mask, step);
    if (!refusal.empty())
      throw CommandError(kSettingsConflict, refusal + " at the scan's step on channel " +
                                                std::to_string(channel) + "; no step was taken");
  }
  try {
    form_.SetChannelLevels(mask, high);
  } catch (...) {
    throw CommandError(kHardwareError, ui::FailureText(std::current_exception()));
  }
  owner_ = owner;
  ownerName_ = ownerName;
  opcArmed_ = false;
  sweepsDone_ = 0;
  caption_ = form_.form().caption();
  captionFresh_ = false;
  nextSweep_ = form_.application().preciseNow();
  if (settings.source == TriggerSource::Bus) {
    setState(State::WaitingForTrigger);
    showOnWindow(true);
    return;
  }
  beginSweep();
}

void Scan::trigger() {
  if (state_ != State::WaitingForTrigger || settings.source != TriggerSource::Bus)
    throw CommandError(kTriggerIgnored, running() ? description() + " is not waiting for *TRG"
                                                  : "no scan waits for a trigger");
  beginSweep();
}

void Scan::abort() {
  if (running()) finish(0, {});
}

void Scan::endByOperator() {
  if (running()) finish(kExecutionError, "scan ended by the operator");
}

void Scan::ownerGone(OwnerId client) {
  if (running() && client == owner_) finish(0, {});
}

void Scan::beginSweep() {
  if (settings.source == TriggerSource::Timer) {
    // Each sweep is due a timer period after the one before; one that starts late because the
    // sweep before it ran long starts the count again.
    const auto now = form_.application().preciseNow();
    if (now > nextSweep_ + Duration(settings.timer)) nextSweep_ = now;
    nextSweep_ += Duration(settings.timer);
  }
  index_ = 0;
  stepOn();
}

void Scan::stepOn() {
  const int channel = settings.list[index_];
  try {
    setChannel(channel, 0);
  } catch (const console::LevelRefused& refused) {
    // A group defined while the scan ran: the scan never breaks one, so it ends here, with
    // every channel of its list at 1.
    finish(kSettingsConflict, std::string(refused.what()) +
                                  "; the scan ended before its step on channel " +
                                  std::to_string(channel));
    return;
  } catch (...) {
    finish(kHardwareError, ui::FailureText(std::current_exception()));
    return;
  }
  stepLow_ = true;
  // From the write that set it to 0, not from when this step was due: no slop adds up.
  const auto written = form_.application().preciseNow();
  setState(State::Dwelling);
  timer_->start(written + Duration(settings.dwell[channel]));
  showOnWindow(false);
}

void Scan::timerDue() {
  if (state_ == State::Dwelling) {
    stepOff();
  } else if (state_ == State::WaitingForTrigger && settings.source == TriggerSource::Timer) {
    beginSweep();
  }
}

void Scan::stepOff() {
  const int channel = settings.list[index_];
  try {
    setChannel(channel, 1);
  } catch (...) {
    finish(kHardwareError, ui::FailureText(std::current_exception()));
    return;
  }
  stepLow_ = false;
  if (++index_ < settings.list.size()) {
    stepOn();
    return;
  }
  sweepDone();
}

void Scan::sweepDone() {
  ++sweepsDone_;
  if (settings.count != kInfiniteCount && sweepsDone_ >= settings.count) {
    finish(0, {});
    return;
  }
  switch (settings.source) {
    case TriggerSource::Immediate: beginSweep(); return;
    case TriggerSource::Bus:
      setState(State::WaitingForTrigger);
      showOnWindow(true);
      return;
    case TriggerSource::Timer:
      if (form_.application().preciseNow() >= nextSweep_) {
        beginSweep();
        return;
      }
      setState(State::WaitingForTrigger);
      timer_->start(nextSweep_);
      showOnWindow(true);
      return;
  }
}

void Scan::finish(int error, const std::string& detail) {
  // Between two steps no channel of the list is at 0.
  const int channel = stepLow_ ? settings.list[index_] : -1;
  timer_->stop();
  state_ = State::Idle;
  stepLow_ = false;
  if (channel >= 0 && error != kHardwareError) {
    try {
      setChannel(channel, 1);
    } catch (...) {
      // The owner hears of the board's failure; the scan is over either way.
      error = kHardwareError;
    }
  }
  form_.form().setCaption(caption_);
  const OwnerId owner = owner_;
  owner_ = 0;
  if (Status* status = host_.statusOf(owner)) {
    if (error != 0)
      status->report(error, detail.empty() ? "the board failed during the scan" : detail);
    if (opcArmed_) status->events |= kOperationComplete;
  }
  opcArmed_ = false;
  host_.conditionChanged();
}

void Scan::setChannel(int channel, int level) {
  std::array<std::uint8_t, board::kBankCount> mask{};
  std::array<std::uint8_t, board::kBankCount> levels{};
  mask[channel / 8] = static_cast<std::uint8_t>(1 << channel % 8);
  if (level != 0) levels.fill(0xFF);
  form_.SetChannelLevels(mask, levels);
}

void Scan::showOnWindow(bool force) {
  const auto now = form_.application().preciseNow();
  if (!force && captionFresh_ && now - captionShown_ < kCaptionInterval) return;
  captionShown_ = now;
  captionFresh_ = true;
  const int channel = channelNow();
  form_.form().setCaption(caption_ + (channel >= 0
                                          ? " - scanning channel " + std::to_string(channel)
                                          : std::string(" - scan waits for a trigger")));
}

void Scan::setState(State state) {
  if (state == state_) return;
  state_ = state;
  host_.conditionChanged();
}

}  // namespace remote
