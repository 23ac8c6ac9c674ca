// Where the Qt programs' text goes.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/web_secrets.h"

namespace app {

// Standard output and standard error: the Qt programs, started from a terminal, a script or
// the desktop.
class StandardStreams final : public ProgramOutput {
 public:
  using ProgramOutput::ProgramOutput;
  void information(const std::string& text) override;
  void optionError(const std::string& line, const std::string& usage) override;
  void listening(const std::string& line) override;
  // Also on standard error, for a script that cannot see the error box.
  void listenFailure(const std::string& line) override;
  void failure(const std::string& line) override;
};

// Standard input, for --set-web-password: a terminal's echo is off while the password is typed.
class StandardInput final : public PasswordInput {
 public:
  bool terminal() override;
  std::optional<std::string> line(const std::string& prompt) override;
};

}  // namespace app
