#include "instrument/session.h"

#include <exception>

#include "instrument/commands.h"
#include "instrument/parser.h"

namespace remote {
namespace {

// What a line's buffers keep of their room after it: more was grown for one large line.
constexpr std::size_t kKeptRoom = 64 * 1024;

// SCPI program text is printable ASCII and tabs.
std::size_t FirstNonText(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c >= 0x7F) return i;
  }
  return std::string_view::npos;
}

}  // namespace

Session::Session(Instrument& instrument, std::string peer, bool frontPanel)
    : instrument_(instrument),
      peer_(std::move(peer)),
      id_(instrument_.join(status_)),
      frontPanel_(frontPanel) {}

Session::Session(console::TMainForm& form, std::string serial)
    : own_(std::make_unique<Instrument>(form, std::move(serial))),
      instrument_(*own_),
      id_(instrument_.join(status_)) {}

Session::~Session() { instrument_.leave(id_); }

bool Session::held() const { return underway_ && hold_ != Hold::None && instrument_.pending(id_); }

bool Session::abandonHeld() {
  if (!held()) return false;
  underway_ = false;
  hold_ = Hold::None;
  answers_.clear();
  answered_ = false;
  Line dropped;
  while (framer_.take(dropped)) {
  }
  return true;
}

bool Session::runLine(std::string& answer) {
  std::size_t done = 0;
  if (!underway_ && framer_.lines() == 0) return false;
  while (step(answer, kWholeLine, done) == Progress::Underway) {
  }
  return true;
}

void Session::execute(std::string_view line, std::string& answer) {
  std::size_t done = 0;
  // A line under way comes first; one held for a scan keeps this one waiting behind it.
  while (underway_)
    if (step(answer, kWholeLine, done) == Progress::Held) {
      feed(std::string(line) + "\n");
      return;
    }
  line_.text.assign(line);
  line_.overrun = false;
  if (!begin()) return;
  while (step(answer, kWholeLine, done) == Progress::Underway) {
  }
}

bool Session::begin() {
  if (line_.overrun) {
    status_.report(kInputBufferOverrun,
                   "a line is longer than " + std::to_string(kMaxLineLength) + " bytes");
    return false;
  }
  const std::size_t bad = FirstNonText(line_.text);
  if (bad != std::string_view::npos) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(line_.text[bad]);
    status_.report(kInvalidCharacter, std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15] +
                                          " at column " + std::to_string(bad + 1) + " is not text");
    return false;
  }
  commands_ = SplitCommands(line_.text);  // views into line_.text, which stays until done
  next_ = 0;
  answered_ = false;
  answers_.clear();
  path_.clear();  // every line starts at the root
  underway_ = true;
  return true;
}

Session::Progress Session::step(std::string& answer, std::size_t maxCommands, std::size_t& done,
                                Clock::time_point deadline) {
  if (!underway_) {
    if (!framer_.take(line_)) return Progress::Idle;
    if (!begin()) {
      ++done;
      return Progress::Done;
    }
  }
  if (hold_ != Hold::None) {
    if (instrument_.pending(id_)) return Progress::Held;
    // The scan is over: the *OPC? that waited answers, and the line goes on.
    if (hold_ == Hold::Answer) {
      if (answered_) answers_ += ';';
      answers_ += '1';
      answered_ = true;
    }
    hold_ = Hold::None;
  }
  std::size_t count = 0;
  while (next_ < commands_.size()) {
    runCommand(commands_[next_++]);
    ++count;
    if (hold_ != Hold::None) {
      done += count;
      return Progress::Held;
    }
    if (count >= maxCommands || Clock::now() >= deadline) break;
  }
  done += count;  // a line without commands costs none
  if (next_ < commands_.size()) return Progress::Underway;
  underway_ = false;
  if (answered_) {
    answers_ += '\n';
    answer += answers_;
  }
  // One large line does not keep its room for the connection's life.
  if (answers_.capacity() > kKeptRoom) std::string().swap(answers_);
  if (line_.text.capacity() > kKeptRoom) std::string().swap(line_.text);
  if (commands_.capacity() > kKeptRoom / sizeof(std::string_view))
    std::vector<std::string_view>().swap(commands_);
  return Progress::Done;
}

void Session::runCommand(std::string_view text) {
  // Every client's registers see what the operator and the commands before this one changed.
  instrument_.sample();
  try {
    const Command command = ParseCommand(text);
    const std::size_t mark = answers_.size();
    Context context{instrument_, status_, id_, peer_, answered_, frontPanel_};
    if (command.query && answered_) answers_ += ';';
    try {
      Execute(command, path_, context, answers_);
    } catch (...) {
      answers_.resize(mark);  // a query that failed answers nothing
      throw;
    }
    if (context.hold != Hold::None) {
      answers_.resize(mark);  // a *OPC? that waits answers when the scan ends
      hold_ = context.hold;
      return;
    }
    if (answers_.size() > kMaxLineAnswer) {
      answers_.resize(mark);
      throw CommandError(kTooMuchData, "the answers of one line are limited to " +
                                           std::to_string(kMaxLineAnswer) + " bytes");
    }
    if (command.query) answered_ = true;
  } catch (const CommandError& error) {
    status_.report(error.code(), error.what());
    if (IsCommandError(error.code())) next_ = commands_.size();  // what follows is not read
  } catch (...) {
    status_.report(kDeviceSpecificError, ui::FailureText(std::current_exception()));
  }
}

}  // namespace remote
