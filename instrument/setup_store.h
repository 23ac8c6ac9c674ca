// The saved setups and channel labels of one board, kept in its setups file ("SIM.setups",
// "0xE000.setups") in the user's configuration folder. The file is read when the store is
// first used; every change is written before it is made in memory, under the file's lock,
// after reading the file again, so that two programs on boards with the same serial keep each
// other's changes. A file that does not read is kept aside under a name that says so and the
// store starts empty: nothing a user wrote is ever deleted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "instrument/exclusion.h"
#include "instrument/setup_file.h"
#include "ui/file_folder.h"

namespace remote {

// The largest setups file read: ten setups and 192 labels take some 10 KB.
inline constexpr std::size_t kMaxSetupFile = 1 << 20;

class SetupStore {
 public:
  // What the operator must be told once: a file that does not read, and where it went.
  using Notice = std::function<void(const std::string& text)>;
  // A channel's description changed in memory (read from the file or set by a command): its
  // label, and the exclusion groups it belongs to ("DUT power; exclusion group 2"); without
  // groups, the label alone.
  using LabelShown = std::function<void(int channel, const std::string& description)>;

  // serial: *IDN?'s serial field, which names the file.
  SetupStore(ui::FileFolder& folder, const std::string& serial, Notice notice);

  void setLabelShown(LabelShown shown) { labelShown_ = std::move(shown); }

  const std::string& fileName() const { return fileName_; }
  // The exclusion groups as last read or written, as the rule that every change of levels
  // passes; the window takes it as its level rule.
  const ExclusionRule& exclusions() const { return exclusions_; }
  // Reads the file if it has not been read; then the setups and labels.
  const SetupData& data();
  // The channels' labels as memory holds them now; nothing is read.
  const std::array<std::string, board::kChannelCount>& labels() const { return data_.labels; }
  // Makes one change: under the lock the file is read again, the change is applied to what
  // it holds, and the result written; only then does memory take it. A failure to write
  // raises ui::FileError, and memory stays as it was; so does the file, unless only the
  // folder's flush after the rename failed, when it holds the change (the next change starts
  // from the file again).
  void change(const std::function<void(SetupData&)>& apply);

 private:
  // The file's data, or empty data when there is none; a file that does not read is kept
  // aside (only under the lock) and reported.
  SetupData readFile(bool locked);
  void take(SetupData data);

  ui::FileFolder& folder_;
  std::string fileName_;
  Notice notice_;
  LabelShown labelShown_;
  bool read_ = false;
  SetupData data_;
  ExclusionRule exclusions_;
};

// What a channel's indicator says of it beside its name: its label and its exclusion groups.
std::string ChannelDescription(const SetupData& data, int channel);

// The name a file that does not read is kept under: "SIM.setups.bad-20261217T101500Z", the
// time in UTC.
std::string AsideName(const std::string& fileName, long long secondsSinceEpoch);

}  // namespace remote
