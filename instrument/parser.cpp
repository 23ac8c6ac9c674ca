/*
 * Cuts a line into commands at its semicolons, then a command into header mnemonics and
 * parameters. SplitCommands() returns views into the line, so the line's characters must outlive
 * them; it reports no errors and leaves malformed strings to ParseCommand(). The errors thrown
 * here are kSyntaxError and kUndefinedHeader, both of which IsCommandError() counts as ending the
 * line.
 */
#include "instrument/parser.h"

#include <algorithm>
#include <string>

#include "instrument/error_queue.h"
#include "instrument/text.h"

namespace remote {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Where the string that opens at text[at] ends: the index of its closing quote (a quote
// doubled inside stands for itself), or npos when it never closes.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  // Only the same kind of quote closes the string, so "it's" in double quotes is one string. In
  // "a""b" the pair in the middle is skipped and the result is index 5.
  const char quote = text[at];
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

std::vector<std::string_view> SplitParameters(std::string_view text) {
  std::vector<std::string_view> parameters;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // A comma is imagined after the last character, so the final parameter is cut by the same code
    // as the others.
    const char c = i < text.size() ? text[i] : ',';
    if (IsQuote(c)) {
      // A string's commas and parentheses are its text.
      const std::size_t end = StringEnd(text, i);
      if (end == std::string_view::npos)
        throw CommandError(kSyntaxError, "a string without its closing quote in " + Quoted(text));
      // The loop's own step then moves past the closing quote.
      i = end;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0)
      throw CommandError(kSyntaxError, "a ')' without its '(' in " + Quoted(text));
    // Commas inside parentheses belong to the parameter: "(@1,2),5" gives "(@1,2)" and "5". The
    // imagined comma at the end cuts even at depth above 0, and the check after the loop then
    // reports the open parenthesis.
    if (c != ',' || (depth > 0 && i < text.size())) continue;
    const std::string_view parameter = Trim(text.substr(start, i - start));
    if (parameter.empty())
      throw CommandError(kSyntaxError, "an empty parameter in " + Quoted(text));
    parameters.push_back(parameter);
    start = i + 1;
  }
  if (depth > 0) throw CommandError(kSyntaxError, "a '(' without its ')' in " + Quoted(text));
  return parameters;
}

}  // namespace

std::vector<std::string_view> SplitCommands(std::string_view line) {
  std::vector<std::string_view> commands;
  while (true) {
    // A ';' inside a string is the string's; a string that never closes runs to the end.
    std::size_t semicolon = 0;
    // For an unclosed string StringEnd() gives npos; the minimum turns that into the last index,
    // so the loop's step lands exactly on the line's size.
    for (; semicolon < line.size() && line[semicolon] != ';'; ++semicolon)
      if (IsQuote(line[semicolon]))
        semicolon = std::min(StringEnd(line, semicolon), line.size() - 1);
    if (semicolon == line.size()) semicolon = std::string_view::npos;
    const std::string_view command = Trim(line.substr(0, semicolon));
    // Empty commands are dropped without an error: "A;;B;" gives two.
    if (!command.empty()) commands.push_back(command);
    if (semicolon == std::string_view::npos) break;
    line.remove_prefix(semicolon + 1);
  }
  return commands;
}

Command ParseCommand(std::string_view text) {
  Command command;
  text = Trim(text);
  if (!text.empty() && text.front() == ':') {
    command.rooted = true;
    text.remove_prefix(1);
  }
  std::size_t end = 0;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  std::string_view header = text.substr(0, end);
  // Keeps the header as sent, with its '?' but without a leading ':', for the error texts.
  command.header = header;
  if (header.empty()) throw CommandError(kSyntaxError, "a command has no header");

  if (header.back() == '?') {
    command.query = true;
    header.remove_suffix(1);
  }
  for (char c : header)
    if (!IsLetter(c) && !IsDigit(c) && c != '_' && c != ':' && c != '*')
      throw CommandError(kSyntaxError, "the header " + Quoted(command.header) + " holds '" +
                                           std::string(1, c) +
                                           "'; white space goes between a header and its "
                                           "parameters");
  if (header.front() == '*') {
    command.common = true;
    if (header.size() == 1)
      throw CommandError(kSyntaxError, "the header " + Quoted(command.header) + " is empty");
    for (char c : header.substr(1))
      if (!IsLetter(c)) throw CommandError(kUndefinedHeader, Quoted(command.header));
    // The '*' stays in the mnemonic because MatchesMnemonic() compares it too.
    command.mnemonics.push_back(header);
  } else {
    while (true) {
      const std::size_t colon = header.find(':');
      const std::string_view mnemonic = header.substr(0, colon);
      // Catches a doubled colon, as in "A::B", and one at the end, as in "A:".
      if (mnemonic.empty())
        throw CommandError(kSyntaxError,
                           "the header " + Quoted(command.header) + " has an empty node");
      // A '*' may stand only at the very front of a header, and a node may not begin with a digit
      // or an underscore.
      if (!IsLetter(mnemonic.front()) || mnemonic.find('*') != std::string_view::npos)
        throw CommandError(kUndefinedHeader, Quoted(command.header));
      command.mnemonics.push_back(mnemonic);
      if (colon == std::string_view::npos) break;
      header.remove_prefix(colon + 1);
    }
  }

  const std::string_view rest = Trim(text.substr(end));
  // SplitParameters() would reject an empty text as an empty parameter, so a command without
  // parameters must not reach it.
  if (!rest.empty()) command.parameters = SplitParameters(rest);
  return command;
}

// The capitals of node spell its short form: "SYSTem" accepts "SYST" and "SYSTEM" in any case, but
// nothing in between, such as "SYSTE".
bool MatchesMnemonic(std::string_view sent, std::string_view node) {
  std::string upper;
  std::string shortForm;
  for (char c : node) {
    upper += Upper(c);
    // A common command's '*' belongs to both forms: "RST" is no command.
    if ((c >= 'A' && c <= 'Z') || c == '*') shortForm += c;
  }
  return EqualsIgnoringCase(sent, upper) || EqualsIgnoringCase(sent, shortForm);
}

}  // namespace remote
