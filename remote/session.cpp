/*
 * Turns a client's framed lines into executed commands and answer text. runLine takes one complete
 * line from the framer and hands it to execute, which checks its bytes, splits it and runs the
 * commands in order. Overlong lines, stray bytes and failed commands are queued as errors in the
 * session, not written to the answer.
 */
#include "remote/session.h"

#include <cstdio>
#include <exception>

#include "remote/commands.h"
#include "remote/parser.h"

namespace remote {
namespace {

// SCPI program text is printable ASCII and tabs.
std::size_t FirstNonText(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c >= 0x7F) return i;
  }
  return std::string_view::npos;
}

}  // namespace

Session::Session(console::TMainForm& form, std::string serial)
    : form_(form), serial_(std::move(serial)) {}

bool Session::runLine(std::string& answer) {
  if (!framer_.take(line_)) return false;
  if (line_.overrun) {
    errors_.push(kInputBufferOverrun,
                 "a line is longer than " + std::to_string(kMaxLineLength) + " bytes");
    return true;
  }
  execute(line_.text, answer);
  return true;
}

void Session::execute(std::string_view line, std::string& answer) {
  // Checked before splitting, so one bad byte keeps the whole line from running.
  const std::size_t bad = FirstNonText(line);
  if (bad != std::string_view::npos) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "byte 0x%02X at column %zu is not text",
                  static_cast<unsigned char>(line[bad]), bad + 1);
    errors_.push(kInvalidCharacter, detail);
    return;
  }
  Instrument instrument{form_, serial_, errors_};
  bool answered = false;
  for (std::string_view text : SplitCommands(line)) {
    try {
      const Command command = ParseCommand(text);
      // Taken before the separator, so a second query that fails after "1" leaves "1", not "1;".
      const std::size_t mark = answer.size();
      if (command.query && answered) answer += ';';
      try {
        Execute(command, instrument, answer);
      } catch (...) {
        answer.resize(mark);  // a query that failed answers nothing
        throw;
      }
      if (command.query) answered = true;
    } catch (const CommandError& error) {
      errors_.push(error.code(), error.what());
      // Other failures let the line's remaining commands run.
      if (IsCommandError(error.code())) break;  // what follows is not read
    } catch (...) {
      errors_.push(kDeviceSpecificError, ui::FailureText(std::current_exception()));
    }
  }
  if (answered) answer += '\n';
}

}  // namespace remote
