#include "app/command_line.h"

#include <exception>
#include <iostream>
#include <vector>

namespace app {

std::optional<int> ReadCommandLine(int argc, char** argv, const std::string& program,
                                   remote::Options& options) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    options = remote::ParseOptions(arguments);
  } catch (const remote::OptionError& error) {
    std::cerr << program << ": " << error.what() << "\n" << remote::UsageText(program);
    std::cerr.flush();
    return 2;
  }
  if (options.help) {
    std::cout << remote::UsageText(program) << std::flush;
    return 0;
  }
  if (options.version) {
    std::cout << remote::VersionText() << std::endl;
    return 0;
  }
  return std::nullopt;
}

std::unique_ptr<remote::Server> StartRemote(ui::Application& application, console::TMainForm& form,
                                            const remote::Options& options, std::string serial) {
  if (!options.remote) return nullptr;
  auto server = std::make_unique<remote::Server>(application, form, std::move(serial));
  try {
    server->listen(options.host, options.port);
  } catch (...) {
    application.handleException(std::current_exception());
    return nullptr;
  }
  // Scripts wait for this line to learn the port: it goes out at once.
  std::cout << remote::ListeningText(server->address()) << std::endl;
  return server;
}

}  // namespace app
