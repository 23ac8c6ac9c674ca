#include "app/standard_streams.h"

#include <iostream>

namespace app {

void StandardStreams::information(const std::string& text) { std::cout << text << std::flush; }

void StandardStreams::optionError(const std::string& line, const std::string& usage) {
  std::cerr << line << "\n" << usage << std::flush;
}

void StandardStreams::failure(const std::string& line) { std::cerr << line << std::endl; }

void StandardStreams::listenFailure(const std::string& line) { std::cerr << line << std::flush; }

void StandardStreams::listening(const std::string& line) { std::cout << line << std::endl; }

}  // namespace app
