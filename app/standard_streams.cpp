#include "app/standard_streams.h"

#include <termios.h>
#include <unistd.h>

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

bool StandardInput::terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> StandardInput::line(const std::string& prompt) {
  const bool typed = terminal();
  termios saved{};
  if (typed) {
    // The prompt goes where the person looks, even when standard output is redirected.
    Put(stderr, prompt);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string text;
  bool any = false;
  for (int c; (c = std::getchar()) != EOF;) {
    any = true;
    if (c == '\n') break;
    text += static_cast<char>(c);
  }
  if (typed) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    Put(stderr, "\n");
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (!any) return std::nullopt;
  return text;
}

}  // namespace app
