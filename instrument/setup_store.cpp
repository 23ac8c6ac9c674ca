/*
 * Holds one board's setup data in memory and keeps it in step with its file. data() reads the file
 * on first use; change() reads it again under the lock, applies the edit, writes the result and
 * then updates memory. Both hand what they got to take, which replaces data_, reports changed
 * channel descriptions and refreshes the exclusion rule.
 */
#include "instrument/setup_store.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

namespace remote {

std::string AsideName(const std::string& fileName, long long secondsSinceEpoch) {
  using namespace std::chrono;
  // 90061 seconds give 19700102T010101Z: floor finds the day that starts at 86400, and the 3661
  // seconds left are the clock time.
  const sys_seconds time{seconds(secondsSinceEpoch)};
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return fileName + ".bad-" + stamp;
}

SetupStore::SetupStore(ui::FileFolder& folder, const std::string& serial, Notice notice)
    : folder_(folder), fileName_(serial + ".setups"), notice_(std::move(notice)) {}

const SetupData& SetupStore::data() {
  if (!read_) {
    SetupData data;
    try {
      data = readFile(false);
    } catch (const ui::FileError& error) {
      // A file that cannot be read at all is left where it is; the next change tries again.
      if (notice_) notice_("The setups cannot be read: " + std::string(error.what()) + ".");
    }
    // Set after a failed read as well, so the notice comes once, and before take, so that a label
    // callback calling data() does not read again.
    read_ = true;
    take(std::move(data));
  }
  return data_;
}

SetupData SetupStore::readFile(bool locked) {
  const std::optional<std::string> bytes = folder_.read(fileName_, kMaxSetupFile);
  if (!bytes) return {};
  try {
    return ReadSetupFile(*bytes);
  } catch (const SetupFileError& error) {
    if (!locked) {
      // Another program may be writing it right now: look again, and keep it aside, only
      // while holding its lock.
      const auto lock = folder_.lock(fileName_);
      // The lock is held while the second read and any rename run; true keeps that call from
      // asking for it again.
      return readFile(true);
    }
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::string aside = AsideName(fileName_, now);
    // Two bad files within one second each keep a name of their own.
    for (int n = 2; folder_.exists(aside); ++n)
      aside = AsideName(fileName_, now) + "-" + std::to_string(n);
    folder_.rename(fileName_, aside);
    if (notice_)
      notice_("The setups file " + folder_.path(fileName_) + " does not read (" + error.what() +
              "). It is kept as " + folder_.path(aside) + "; KARVEN starts with no setups.");
    return {};
  }
}

void SetupStore::change(const std::function<void(SetupData&)>& apply) {
  // Comes before the lock, because data() may take the same lock itself for a file that does not
  // read.
  data();
  const auto lock = folder_.lock(fileName_);
  SetupData next = readFile(true);
  apply(next);
  lock->replace(SetupFileText(next));
  take(std::move(next));
}

std::string ChannelDescription(const SetupData& data, int channel) {
  const std::string note = GroupNote(data.exclusions, channel);
  if (note.empty()) return data.labels[channel];
  if (data.labels[channel].empty()) return note;
  return data.labels[channel] + "; " + note;
}

void SetupStore::take(SetupData data) {
  const bool groupsChanged = data.exclusions != data_.exclusions;
  for (int channel = 0; channel < board::kChannelCount; ++channel) {
    if (!labelShown_) break;
    // With the groups unchanged, comparing labels is enough; otherwise each channel's full
    // description is built and compared. data_ still holds the old state here.
    if (!groupsChanged && data.labels[channel] == data_.labels[channel]) continue;
    const std::string description = ChannelDescription(data, channel);
    if (description != ChannelDescription(data_, channel)) labelShown_(channel, description);
  }
  data_ = std::move(data);
  // data has been moved from by now, so the rule is fed from data_.
  if (groupsChanged) exclusions_.take(data_.exclusions);
}

}  // namespace remote
