// The front panel's secrets beside the setups: the password's hash, which --set-web-password
// and --clear-web-password keep, and the certificate the page is served with over HTTPS.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "ui/file_folder.h"

namespace remote::tls {
class Credentials;
}

namespace app {

// Where a new password is typed or piped in.
class PasswordInput {
 public:
  virtual ~PasswordInput() = default;
  // Whether it is a terminal, where a person types without the text being shown.
  virtual bool terminal() = 0;
  // One line, without its end, after showing prompt on a terminal; nullopt at the end of the
  // input.
  virtual std::optional<std::string> line(const std::string& prompt) = 0;
};

// With --set-web-password or --clear-web-password: does it, says so in one line, and returns
// the exit status (0 done, 1 not). Otherwise nullopt.
std::optional<int> WebPasswordCommand(const Options& options, ui::FileFolder& folder,
                                      PasswordInput& input, ProgramOutput& output);

// The hash of the page's password; empty when none is set. Raises ui::FileError when it
// cannot be read or does not read as one.
std::string WebPasswordRecord(ui::FileFolder& folder);

// Whether the page is served over HTTPS: beyond loopback always, on loopback with --web-tls.
bool ServesHttps(const Options& options);

// The certificate and key of --web-cert and --web-key, else the folder's kept ones (made at
// their first need for this machine's names and addresses). Raises a failure whose message
// says which file and why.
std::shared_ptr<remote::tls::Credentials> WebCredentials(const Options& options,
                                                         ui::FileFolder& folder);

}  // namespace app
