#include "app/standard_streams.h"

#include <cstdio>

namespace app {
namespace {

// C's streams, not iostreams: setting up std::cout and its locale would cost the program
// resident pages that nothing else needs. Each text goes out at once.
void Put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void StandardStreams::information(const std::string& text) { Put(stdout, text); }

void StandardStreams::optionError(const std::string& line, const std::string& usage) {
  Put(stderr, line + "\n" + usage);
}

void StandardStreams::failure(const std::string& line) { Put(stderr, line + "\n"); }

void StandardStreams::listenFailure(const std::string& line) { Put(stderr, line); }

void StandardStreams::listening(const std::string& line) { Put(stdout, line + "\n"); }

}  // namespace app
