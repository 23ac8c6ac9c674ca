// The README's command table, the manual page and --help list exactly the commands of the
// command table, in its order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "instrument/commands.h"

namespace remote_test {
namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream file(std::string(KARVEN_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compared without white space, which the manual's markup moves about.
std::string Squeezed(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
  return text;
}

std::vector<std::string> Table() {
  std::vector<std::string> synopses;
  for (const std::string& synopsis : remote::CommandSynopses())
    synopses.push_back(Squeezed(synopsis));
  return synopses;
}

// The first column of the README's command table: `CHANnel[:LEVel] 0\|1\|OFF\|ON,(@list)`.
TEST(CommandDocs, ReadmeTableListsTheCommandTable) {
  const std::vector<std::string> lines = Lines(ReadSource("README.md"));
  std::vector<std::string> listed;
  bool inTable = false;
  for (const std::string& line : lines) {
    if (line == "| command | does |") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.empty() || line[0] != '|') break;
    if (line.rfind("|---", 0) == 0) continue;
    const std::size_t close = line.find("` |", 3);
    ASSERT_TRUE(line.rfind("| `", 0) == 0 && close != std::string::npos) << line;
    std::string command = line.substr(3, close - 3);
    for (std::size_t at; (at = command.find("\\|")) != std::string::npos;) command.erase(at, 1);
    listed.push_back(Squeezed(command));
  }
  EXPECT_THAT(listed, testing::ElementsAreArray(Table()));
}

// The tagged paragraphs of the manual's remote commands: the line after each .TP, up to the
// subsection on the status registers, with the font macro and its quotes taken away.
TEST(CommandDocs, ManualPageListsTheCommandTable) {
  const std::vector<std::string> lines = Lines(ReadSource("packaging/man/remote.man"));
  std::vector<std::string> listed;
  bool inCommands = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".SH REMOTE CONTROL") inCommands = true;
    if (lines[i].rfind(".SS", 0) == 0) break;
    if (!inCommands || lines[i] != ".TP") continue;
    std::string entry = lines[i + 1];
    entry.erase(0, entry.find(' ') + 1);  // .B, .BR
    std::erase(entry, '"');
    for (std::size_t at; (at = entry.find("\\-")) != std::string::npos;) entry.erase(at, 1);
    // A quote that the synopsis shows is the escape \(dq in the manual.
    for (std::size_t at; (at = entry.find("\\(dq")) != std::string::npos;)
      entry.replace(at, 4, "\"");
    listed.push_back(Squeezed(entry));
  }
  EXPECT_THAT(listed, testing::ElementsAreArray(Table()));
}

TEST(CommandDocs, HelpListsTheCommandTable) {
  const std::string usage = app::UsageText("karven-sim");
  const std::string commands = usage.substr(usage.find("Remote commands"));
  std::size_t from = 0;
  for (const std::string& synopsis : remote::CommandSynopses()) {
    const std::size_t at = commands.find("  " + synopsis, from);
    EXPECT_NE(at, std::string::npos) << synopsis;
    if (at != std::string::npos) from = at + synopsis.size();
  }
  for (const std::string& line : Lines(usage)) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
}  // namespace remote_test
