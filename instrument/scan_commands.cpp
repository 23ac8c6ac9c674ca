/*
 * Carries out the commands that set, query, start, stop and trigger the instrument's scan. Each
 * handler takes its parameters as unread text and either appends its answer to the string it is
 * given or raises CommandError. The setters check everything they were sent first and store last,
 * so a refused command leaves the settings as they were. What they store goes straight into the
 * Scan's own settings, which the Scan reads again at each step instead of copying them at its
 * start. Starting needs a finished start-up, and a running scan can be stopped or triggered here
 * by its owner alone.
 */
#include "instrument/scan_commands.h"

#include "instrument/channel_list.h"
#include "instrument/numbers.h"
#include "instrument/parser.h"
#include "instrument/text.h"

namespace remote {
namespace {

constexpr ListItems kChannels = {"channel", board::kChannelCount - 1};

// ASCII letters only, whatever the locale. The handlers try it on a parameter's first character to
// tell a word from a number.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

Scan& ScanOf(Context& c) { return c.instrument.scan(); }

// A time in seconds from first to last; what names it in the errors ("dwell").
Microseconds ReadTime(std::string_view text, const char* what, Microseconds first,
                      Microseconds last) {
  const std::string range = " is outside " + SecondsText(first) + " to " + SecondsText(last);
  // front() needs a parameter that is not empty. Words, strings and channel lists are turned away
  // as the wrong type before a number is looked for.
  if (IsChannelList(text) || IsLetter(text.front()) || text.front() == '"' || text.front() == '\'')
    throw CommandError(kDataTypeError,
                       std::string("the ") + what + " " + Quoted(text) + " is not a number");
  std::optional<Microseconds> time = ReadSeconds(text);
  // ReadSeconds takes no '#', so "#H10" comes back without a value and goes through ParseNumber
  // instead: 16, times 1'000'000, is 16 s.
  if (!time) {
    // #H, #B and #Q numbers are whole seconds.
    const Number number = ParseNumber(text);
    if (number.kind != Number::Kind::Whole && number.kind != Number::Kind::TooLarge)
      throw CommandError(kDataTypeError,
                         std::string("the ") + what + " " + Quoted(text) + " is not a number");
    // A number too large to hold becomes one microsecond more than the longest time, so the range
    // check below refuses it with the same error as any other long time.
    time = number.kind == Number::Kind::TooLarge ? last + 1 : number.value * 1'000'000;
  }
  if (*time < first || *time > last)
    throw CommandError(kDataOutOfRange, std::string(what) + " " + Excerpt(text) + " s" + range);
  return *time;
}

// Raises kHardwareMissing while the form has not started, with the form's own reason if it gives
// one.
void RequireStarted(const Context& c) {
  const console::TMainForm& form = c.instrument.form();
  if (!form.started())
    throw CommandError(kHardwareMissing, form.startupFailure().empty() ? "start-up did not finish"
                                                                       : form.startupFailure());
}

std::string Join(const std::vector<int>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(entries[i]);
  }
  return text;
}

}  // namespace

// Raises in every case without asking whether a scan runs. Callers test that first, because the
// text names the running scan and its owner.
void RefuseDuringScan(const Context& c) {
  const Scan& scan = c.instrument.scan();
  throw CommandError(kSettingsConflict,
                     scan.description() + " runs; ABORt from its client or the operator ends it");
}

void SetScanList(const ScanParameters& p, Context& c, std::string&) {
  std::string_view text = p[0];
  std::vector<int> list;
  // "(@)" empties the list, as *RST does.
  std::string compact;
  for (char ch : text)
    if (ch != ' ' && ch != '\t') compact += ch;
  // The copy without blanks serves only this test, so that "( @ )" empties the list too; the
  // parser gets the text as it was sent.
  if (compact != "(@)") list = ParseChannelList(text, kChannels);
  if (list.size() > kMaxScanEntries)
    throw CommandError(kDataOutOfRange, "the scan list has " + std::to_string(list.size()) +
                                            " entries, more than " +
                                            std::to_string(kMaxScanEntries));
  ScanOf(c).settings.list = std::move(list);
}

void ScanList(const ScanParameters&, Context& c, std::string& answer) {
  answer += "(@" + Join(ScanOf(c).settings.list) + ")";
}

void ScanSize(const ScanParameters&, Context& c, std::string& answer) {
  answer += std::to_string(ScanOf(c).settings.list.size());
}

void SetDwell(const ScanParameters& p, Context& c, std::string&) {
  const Microseconds dwell = ReadTime(p[0], "dwell", kShortestDwell, kLongestDwell);
  const std::vector<int> channels = ParseChannelList(p[1], kChannels);
  for (int channel : channels) ScanOf(c).settings.dwell[channel] = dwell;
}

void Dwell(const ScanParameters& p, Context& c, std::string& answer) {
  // Channels may come in any order the list gives; the times are answered in that same order, one
  // for each entry.
  const std::vector<int> channels = ParseChannelList(p[0], kChannels);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i > 0) answer += ',';
    answer += SecondsText(ScanOf(c).settings.dwell[channels[i]]);
  }
}

void SetTriggerSource(const ScanParameters& p, Context& c, std::string&) {
  const std::string_view text = p[0];
  if (!IsLetter(text.front()))
    throw CommandError(kDataTypeError, "a trigger source (IMMediate, BUS or TIMer) was expected");
  // Long and short forms both match in any case, so "imm" and "IMMEDIATE" choose the same source.
  for (TriggerSource source : {TriggerSource::Immediate, TriggerSource::Bus, TriggerSource::Timer})
    if (MatchesMnemonic(text, TriggerSourceName(source))) {
      ScanOf(c).settings.source = source;
      return;
    }
  throw CommandError(kIllegalParameterValue,
                     "the trigger source " + Quoted(text) + " is not IMMediate, BUS or TIMer");
}

void TriggerSourceQuery(const ScanParameters&, Context& c, std::string& answer) {
  // Indexed by the enum's value, so the order has to stay that of TriggerSource: Immediate, Bus,
  // Timer.
  const char* names[] = {"IMM", "BUS", "TIM"};
  answer += names[static_cast<int>(ScanOf(c).settings.source)];
}

void SetTriggerTimer(const ScanParameters& p, Context& c, std::string&) {
  ScanOf(c).settings.timer =
      ReadTime(p[0], "trigger timer", kShortestTriggerTimer, kLongestTriggerTimer);
}

void TriggerTimer(const ScanParameters&, Context& c, std::string& answer) {
  answer += SecondsText(ScanOf(c).settings.timer);
}

void SetTriggerCount(const ScanParameters& p, Context& c, std::string&) {
  const std::string_view text = p[0];
  // INFinity is the one word taken. It is stored as kInfiniteCount, which is 0; the lower bound of
  // 1 at the end keeps a "0" that was sent from meaning the same.
  if (IsLetter(text.front())) {
    if (!MatchesMnemonic(text, "INFinity"))
      throw CommandError(kIllegalParameterValue,
                         "the trigger count " + Quoted(text) + " is not a number or INFinity");
    ScanOf(c).settings.count = kInfiniteCount;
    return;
  }
  if (IsChannelList(text))
    throw CommandError(kDataTypeError, "a trigger count (1 to 1000000 or INFinity) was expected");
  const Number number = ParseNumber(text);
  const std::string range = " is outside 1 to " + std::to_string(kLargestTriggerCount);
  // Each kind gets its own error, and value is read only for a whole number. A fraction such as
  // "1.5" is refused, not rounded.
  switch (number.kind) {
    case Number::Kind::NotNumber:
      throw CommandError(kDataTypeError, "the trigger count " + Quoted(text) + " is not a number");
    case Number::Kind::Fraction:
      throw CommandError(kIllegalParameterValue,
                         "the trigger count " + Quoted(text) + " is not a whole number");
    case Number::Kind::TooLarge:
      throw CommandError(kDataOutOfRange, "trigger count " + Excerpt(text) + range);
    case Number::Kind::Whole: break;
  }
  if (number.value < 1 || number.value > kLargestTriggerCount)
    throw CommandError(kDataOutOfRange, "trigger count " + std::to_string(number.value) + range);
  ScanOf(c).settings.count = number.value;
}

void TriggerCount(const ScanParameters&, Context& c, std::string& answer) {
  const std::int64_t count = ScanOf(c).settings.count;
  // 9.9E37 is the number SCPI uses for infinity, so a client can read the answer as a number in
  // both cases.
  answer += count == kInfiniteCount ? std::string("9.9E37") : std::to_string(count);
}

void Initiate(const ScanParameters&, Context& c, std::string&) {
  RequireStarted(c);
  // No owner test is needed here: start() refuses while any scan runs, the client's own included.
  // A client without a description is named by its number, such as "client 3".
  ScanOf(c).start(c.client,
                  c.description.empty() ? "client " + std::to_string(c.client) : c.description);
}

void Abort(const ScanParameters&, Context& c, std::string&) {
  Scan& scan = ScanOf(c);
  // Ownership counts only while a scan runs. Without one, any client may send this, and abort()
  // then does nothing and raises no error.
  if (scan.running() && scan.owner() != c.client) RefuseDuringScan(c);
  scan.abort();
}

void ScanTrigger(const ScanParameters&, Context& c, std::string&) {
  Scan& scan = ScanOf(c);
  // Another client's trigger is answered with the settings conflict. With no scan, or with the
  // owner's scan not waiting for a BUS trigger, trigger() raises kTriggerIgnored.
  if (scan.running() && scan.owner() != c.client) RefuseDuringScan(c);
  scan.trigger();
}

}  // namespace remote
