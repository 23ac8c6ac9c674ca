// A long run of random operator commands through the real Qt window on the simulated board:
// after every command the multiplexer outputs equal the levels that the channel labels hold,
// each clock line is low exactly while its button is down, and both follow what the commands
// asked for. Prints the commands per second and the resident memory, and fails when the
// memory grew during the run.
//   karven_soak_test [commands [seed]]
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "board/sim/sim_registry.h"
#include "ui/qt/qt_ui.h"

namespace {

// Growth of the resident memory allowed between the end of the warm-up and the end of the run.
// A run that holds nothing per command stays flat after the warm-up; 100 bytes kept per
// command pass this margin within 100,000 commands.
constexpr long kAllowedGrowthKb = 1024;
constexpr int kWarmUpCommands = 2000;

// AddressSanitizer keeps freed memory in quarantine, so there the growth says nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryVerdict = false;
#else
constexpr bool kMemoryVerdict = true;
#endif

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

enum Kind { kClick, kDoubleClick, kNumber, kKey, kButtonClick, kButtonDoubleClick, kKinds };
const char* const kKindNames[kKinds] = {
    "click",     "double-click",       "number and sign",
    "clock key", "clock button click", "clock button double-click"};

class Soak {
 public:
  Soak(ui::QtApplication& application, unsigned seed)
      : board_(board::sim::kSimBoardBase),
        registry_(board::sim::SimRegistry()),
        main_(application, registry_, board_),
        random_(seed) {
    levels_.fill(1);
    application.showMainForm(main_.form());
    // An error box would stop the run in its modal loop: note it and close it.
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        errorBox_ = box->text().toStdString();
        box->reject();
      }
    });
    boxWatch_.start(10);
  }

  bool ready() { return QTest::qWaitForWindowActive(form()); }

  // Runs one random command and checks the board and the window after it; false on a
  // disagreement, which it prints.
  bool step(long index) {
    const Kind kind = static_cast<Kind>(pick(kKinds));
    int channel = -1;
    switch (kind) {
      case kClick:
        channel = pick(board::kChannelCount);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre(main_.ChannelImages[channel]));
        levels_[channel] ^= 1;
        break;
      case kDoubleClick:
        channel = pick(board::kChannelCount);
        QTest::mouseDClick(window(), Qt::LeftButton, {}, centre(main_.ChannelImages[channel]));
        break;
      case kNumber: {
        channel = pick(board::kChannelCount);
        const bool up = pick(2) == 1;
        // The number replaces the one that the command before left selected.
        for (char c : std::to_string(channel) + (up ? '+' : '-')) QTest::keyClick(window(), c);
        levels_[channel] = up ? 1 : 0;
        break;
      }
      case kKey: {
        const int line = pick(board::kClockLineCount);
        QTest::keyClick(window(), static_cast<char>((pick(2) ? 'A' : 'a') + line));
        down_[line] = !down_[line];
        break;
      }
      case kButtonClick: {
        const int line = pick(board::kClockLineCount);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre(main_.ClockButtons[line]));
        down_[line] = !down_[line];
        break;
      }
      case kButtonDoubleClick:
        QTest::mouseDClick(window(), Qt::LeftButton, {},
                           centre(main_.ClockButtons[pick(board::kClockLineCount)]));
        break;
      case kKinds: break;
    }
    ++counts_[kind];
    QCoreApplication::processEvents();
    return check(index, kind, channel);
  }

  void printCounts() const {
    for (int k = 0; k < kKinds; ++k) std::printf("  %-26s %ld\n", kKindNames[k], counts_[k]);
  }

 private:
  bool check(long index, Kind kind, int channel) {
    auto fail = [&](const std::string& what) {
      std::printf("FAIL after command %ld (%s): %s\n", index, kKindNames[kind], what.c_str());
      return false;
    };
    if (!errorBox_.empty()) return fail("error box \"" + errorBox_ + "\"");
    for (int n = 0; n < board::kChannelCount; ++n) {
      const int level = main_.ChannelLabels[n]->tag;
      if (level != levels_[n])
        return fail("channel " + std::to_string(n) + " holds level " + std::to_string(level) +
                    ", the commands asked for " + std::to_string(levels_[n]));
      if (board_.output(n) != (level == 1))
        return fail("channel " + std::to_string(n) + " is at level " + std::to_string(level) +
                    " but its output is " + std::to_string(board_.output(n)));
    }
    if (channel >= 0 &&
        !(main_.ChannelImages[channel]->picture() == main_.LevelBitmaps[levels_[channel]]))
      return fail("indicator " + std::to_string(channel) + " shows the wrong level picture");
    for (int line = 0; line < board::kClockLineCount; ++line) {
      const bool down = main_.ClockButtons[line]->down();
      if (down != down_[line])
        return fail("clock button " + std::to_string(line) + (down ? " is down" : " is up"));
      if (board_.clockLine(line) != !down)
        return fail("clock line " + std::to_string(line) + " is " +
                    (board_.clockLine(line) ? "high" : "low") + " while its button is " +
                    (down ? "down" : "up"));
    }
    return true;
  }

  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
  QWidget* form() { return ui::QtWidget(main_.form()); }
  QWindow* window() { return form()->windowHandle(); }
  QPoint centre(ui::Control* control) {
    const ui::QtPlace place = ui::QtPlaceOf(*control);
    return place.widget->mapTo(form(), place.rect.center());
  }

  board::sim::SimBoard board_;
  board::MemoryRegistryStore registry_;
  console::TMainForm main_;
  std::mt19937 random_;
  std::array<int, board::kChannelCount> levels_;
  std::array<bool, board::kClockLineCount> down_{};
  std::array<long, kKinds> counts_{};
  QTimer boxWatch_;
  std::string errorBox_;
};

}  // namespace

int main(int argc, char** argv) {
  const long commands = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
  const long atStart = ResidentKb();

  ui::QtApplication application;
  application.setTitle("KARVEN");
  Soak soak(application, seed);
  if (!soak.ready()) {
    std::printf("FAIL: the KARVEN window did not become active\n");
    return 1;
  }
  const long atShown = ResidentKb();

  long afterWarmUp = atShown;
  const auto begin = std::chrono::steady_clock::now();
  for (long i = 0; i < commands; ++i) {
    if (!soak.step(i)) return 1;
    if (i + 1 == kWarmUpCommands) afterWarmUp = ResidentKb();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const long atEnd = ResidentKb();

  std::printf("%ld commands (seed %u) in %.1f s: %.0f commands per second\n", commands, seed,
              seconds, commands / seconds);
  soak.printCounts();
  std::printf(
      "VmRSS: %ld kB at start, %ld kB with the window shown, %ld kB after %d commands, "
      "%ld kB at the end\n",
      atStart, atShown, afterWarmUp, kWarmUpCommands, atEnd);
  if (kMemoryVerdict && commands > kWarmUpCommands && atEnd - afterWarmUp > kAllowedGrowthKb) {
    std::printf("FAIL: resident memory grew by %ld kB after the warm-up (allowed %ld kB)\n",
                atEnd - afterWarmUp, kAllowedGrowthKb);
    return 1;
  }
  return 0;
}
