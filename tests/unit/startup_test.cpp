// The start-up sequence of the main window: its port accesses, the window it leaves, and what the
// operator finds after a failure at each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/LevelPictures.h"
#include "tests/unit/console_fixture.h"

namespace unit {
namespace {

using support::PortAccess;
using support::Read;
using support::Write;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr int kAccessesOfInitPorts = 3;
constexpr int kAccessesPerBank = 9;
// 3 + 24 * 9 + 3 + 1 = 223: the port set-up, the bank writes, one control word for each clock line
// and the closing read of port C.
constexpr int kStartUpAccesses = kAccessesOfInitPorts + 24 * kAccessesPerBank + 3 + 1;

class StartUpTest : public ConsoleTest {};

TEST_F(StartUpTest, PortAccessesInOrder) {
  start();
  std::vector<PortAccess> expected = {Write(0xE003, 0x82), Write(0xE000, 0xFF),
                                      Write(0xE002, 0x70)};
  for (int bank = 0; bank < 24; ++bank) {
    const std::vector<PortAccess> write = ExpectedBankWrite(0xE000, bank, 0xFF);
    expected.insert(expected.end(), write.begin(), write.end());
  }
  // 0xB2 puts counter 2 of each timer in mode 1, which raises its clock line. Port C then reads
  // back 0x70, the value the strobes leave behind.
  expected.insert(expected.end(), {Write(0xE013, 0xB2), Write(0xE017, 0xB2), Write(0xE01B, 0xB2),
                                   Read(0xE002, 0x70)});
  // The failure cases below place their faults by these constants, so the list must agree with
  // them before its contents are compared.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kStartUpAccesses));
  EXPECT_THAT(accesses(), ElementsAreArray(expected));
  EXPECT_THAT(app_.errorBoxes, ElementsAre());
}

TEST_F(StartUpTest, WindowAndBoardAfterACompleteStartUp) {
  start();
  // The closing read of port C gave 0x70, which is 01110000 in binary.
  EXPECT_EQ(form().caption(), "C=01110000");
  EXPECT_EQ(form().clientWidth(), 720);
  EXPECT_EQ(form().clientHeight(), 280);
  EXPECT_EQ(window().ControlPanel->bounds(), (ui::Rect{0, 0, 720, 28}));
  // The grid begins where the 28-pixel control strip ends, and 28 + 252 makes up the client height
  // of 280.
  EXPECT_EQ(window().DIOPanel->bounds(), (ui::Rect{0, 28, 720, 252}));
  EXPECT_TRUE(window().CommandEdit->visible());
  ASSERT_EQ(form().pictures().size(), 192u);
  for (int n = 0; n < 192; ++n) {
    EXPECT_EQ(level(n), 1) << n;
    EXPECT_EQ(picture(n), console::LevelPictures()[1]) << n;
    EXPECT_TRUE(board_.output(n)) << n;
  }
  for (int line = 0; line < 3; ++line) {
    const ui::SpeedButton& button = *window().ClockButtons[line];
    EXPECT_FALSE(button.down()) << line;
    EXPECT_TRUE(button.allowAllUp()) << line;
    EXPECT_EQ(button.groupIndex(), line + 1) << line;
    EXPECT_EQ(button.tag, line);
    EXPECT_TRUE(board_.clockLine(line)) << line;
  }
  // The array and the named members must point to the same buttons.
  EXPECT_EQ(window().ClockButtons[0], window().ClockButton0);
  EXPECT_EQ(window().ClockButtons[2], window().ClockButton2);
}

// The caption shows all 16 bits of the port C read.
TEST_F(StartUpTest, StatusCaptionShowsTheBinaryDigitsOfPortC) {
  struct Case {
    std::uint16_t mask;  // turns the 0x70 that port C holds into the value read
    const char* caption;
  };
  // The mask is XORed into the value read: 0x70 ^ 0x8F = 0xFF gives eight ones, and 0x70 ^ 0x18F =
  // 0x1FF gives nine. Short values are padded to eight digits; a ninth appears when bit 8 is set.
  for (const Case& c : {Case{0x0070, "C=00000000"}, Case{0x008F, "C=11111111"},
                        Case{0x018F, "C=111111111"}, Case{0x0170, "C=100000000"}}) {
    SCOPED_TRACE(c.caption);
    // The recorded 0xE001 yields the base 0xE000, which puts port C at 0xE002.
    board::MemoryRegistryStore registry = RegistryWithBoard(0xE001);
    faults_.mismatchReads(0xE002, c.mask, support::FaultyPorts::kForever);
    console::TMainForm window(app_, registry, faults_);
    EXPECT_EQ(support::fakeForm(window.form()).caption(), c.caption);
  }
  EXPECT_THAT(app_.errorBoxes, ElementsAre());
}

TEST_F(StartUpTest, DestroyingTheWindowMakesNoPortAccess) {
  start();
  const std::size_t before = accesses().size();
  window_.reset();
  EXPECT_EQ(accesses().size(), before);
}

TEST_F(StartUpTest, DestroyingTheWindowAfterAFailedStartUpMakesNoPortAccess) {
  // Three set-up accesses and four banks of nine make 39, so access 40 is the first one for bank 4
  // and start-up stops partway through the grid.
  faults_.failAt(40, "I/O port access refused");
  start();
  const std::size_t before = accesses().size();
  window_.reset();
  EXPECT_EQ(accesses().size(), before);
}

// Where start-up fails, and what it must leave.
struct FailureCase {
  const char* name;
  // Start-up then finds no board and stops before the grid is built.
  bool emptyRegistry;
  bool recordsTooLong;
  std::uint64_t failingAccess;  // 0: no port fault
  const char* errorBox;
  bool gridBuilt;
  // Counted from bank 0: these banks hold 0xFF, the later ones still 0x00.
  int banksLatched;
  int buttonsSetUp;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The error box adds a full stop to this text, so the cases expect "refused." A message that ends
// in a quote mark gets none.
constexpr const char* kRefused = "I/O port access refused";

class StartUpFailureTest : public ConsoleTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartUpFailureTest, WindowIsLeftAsFarAsStartUpGot) {
  const FailureCase& c = GetParam();
  // The registry and the faults must be in place before start(), which creates the window and runs
  // the whole sequence.
  if (c.emptyRegistry) registry_ = board::MemoryRegistryStore();
  if (c.recordsTooLong)
    registry_.setBinary(board::kParametersKey, board::kCommonConfigValue,
                        std::vector<std::uint8_t>(128, 0));
  if (c.failingAccess != 0) faults_.failAt(c.failingAccess, kRefused);
  start();

  EXPECT_THAT(app_.errorBoxes, ElementsAre(c.errorBox));
  // The caption is replaced only by the port C status at the end of a complete start-up, so any
  // failure leaves this one.
  EXPECT_EQ(form().caption(), "KARVEN");
  EXPECT_EQ(form().clientWidth(), c.gridBuilt ? 720 : 512);
  EXPECT_EQ(form().clientHeight(), c.gridBuilt ? 280 : 256);
  EXPECT_EQ(form().pictures().size(), c.gridBuilt ? 192u : 0u);
  EXPECT_EQ(form().labels().size(), c.gridBuilt ? 192u : 0u);
  EXPECT_FALSE(window().CommandEdit->visible());
  EXPECT_FALSE(window().started());
  // The refused access isn't recorded: a fault at access 50 leaves 49. Without a port fault, the
  // registry failure comes before any port is touched.
  EXPECT_EQ(accesses().size(), c.failingAccess == 0 ? 0 : c.failingAccess - 1);
  for (int bank = 0; bank < 24; ++bank)
    EXPECT_EQ(board_.bankOutputs(bank), bank < c.banksLatched ? 0xFF : 0x00) << bank;
  ui::SpeedButton* buttons[] = {window().ClockButton0, window().ClockButton1,
                                window().ClockButton2};
  for (int line = 0; line < 3; ++line) {
    const bool setUp = line < c.buttonsSetUp;
    EXPECT_EQ(buttons[line]->groupIndex(), setUp ? line + 1 : 0) << line;
    EXPECT_EQ(buttons[line]->allowAllUp(), setUp) << line;
    EXPECT_FALSE(buttons[line]->down()) << line;
  }

  // The controls left stay live, but nothing reaches the board.
  faults_.heal();
  // The faults are healed first, so the silence checked below comes from the window itself and not
  // from refused accesses.
  recorder_.clear();
  for (ui::SpeedButton* button : buttons) {
    // Each button is clicked twice, so that neither a press nor a release gets through; after the
    // first click it must already be up again.
    support::clickButton(*button);
    EXPECT_FALSE(button->down()) << button->caption();
    support::clickButton(*button);
  }
  // Without a grid there are no pictures, and the indexes below would be out of range.
  if (!form().pictures().empty()) {
    support::click(*form().pictures()[13]);
    support::doubleClick(*form().pictures()[191]);
  }
  support::type(*window().CommandEdit, "13+a");
  EXPECT_THAT(accesses(), ElementsAre());
  // The one box is still that of the failed start-up; the dead controls raise none of their own.
  EXPECT_EQ(app_.errorBoxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, StartUpFailureTest,
    testing::Values(
        FailureCase{"NoBoardRecord", true, false, 0, "PCI-DIO24D/H not found.", false, 0, 0},
        FailureCase{"RecordsLongerThanTheCount", false, true, 0,
                    "Invalid data type for 'PCICommonConfig'", false, 0, 0},
        FailureCase{"InitPortsFirstWrite", false, false, 1, "I/O port access refused.", true, 0, 0},
        FailureCase{"ReadBackOfBank5", false, false,
                    kAccessesOfInitPorts + 5 * kAccessesPerBank + 2, "I/O port access refused.",
                    true, 5, 0},
        FailureCase{"StrobeOfBank23", false, false,
                    kAccessesOfInitPorts + 23 * kAccessesPerBank + 5, "I/O port access refused.",
                    true, 23, 0},
        FailureCase{"ClockLine1", false, false, kAccessesOfInitPorts + 24 * kAccessesPerBank + 2,
                    "I/O port access refused.", true, 24, 2},
        FailureCase{"PortCRead", false, false, kStartUpAccesses, "I/O port access refused.", true,
                    24, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed start-up's box, held while the program starts its servers or sent where a program
// without a window writes it: the same text, the same port accesses and the same window as with
// the box shown at once; nothing is shown until the program shows what was held.
enum class BoxRoute { Held, Sent };
struct RoutedCase {
  const char* name;
  BoxRoute route;
  bool emptyRegistry;
  std::uint64_t failingAccess;  // 0: no port fault
  // The same text is expected whether the box is held or sent.
  const char* text;
};
void PrintTo(const RoutedCase& c, std::ostream* out) { *out << c.name; }

class StartUpBoxTest : public ConsoleTest, public testing::WithParamInterface<RoutedCase> {};

TEST_P(StartUpBoxTest, TheBoxWaitsOrGoesElsewhereAndNothingElseChanges) {
  const RoutedCase& c = GetParam();
  if (c.emptyRegistry) registry_ = board::MemoryRegistryStore();
  if (c.failingAccess != 0) faults_.failAt(c.failingAccess, kRefused);
  std::vector<std::string> sent;
  // The route must be chosen before start(), because the failure is raised in there.
  if (c.route == BoxRoute::Held)
    app_.holdErrorBoxes(true);
  else
    app_.sendErrorBoxesTo([&sent](const std::string& text) { sent.push_back(text); });
  start();

  EXPECT_THAT(app_.errorBoxes, ElementsAre());
  EXPECT_EQ(accesses().size(), c.failingAccess == 0 ? 0 : c.failingAccess - 1);
  EXPECT_FALSE(window().started());
  EXPECT_EQ(form().caption(), "KARVEN");
  EXPECT_FALSE(window().CommandEdit->visible());
  if (c.route == BoxRoute::Held) {
    // Holding only delays the boxes, so the program still counts as one that shows them; sending
    // them elsewhere does not.
    EXPECT_TRUE(app_.showsErrorBoxes());
    EXPECT_THAT(app_.takeHeldErrorBoxes(), ElementsAre(c.text));
    EXPECT_THAT(app_.takeHeldErrorBoxes(), ElementsAre());  // taken once
    // Once the servers are up, a failure shows at once again.
    app_.holdErrorBoxes(false);
    app_.handleException(std::make_exception_ptr(std::runtime_error("Later failure")));
    EXPECT_THAT(app_.errorBoxes, ElementsAre("Later failure."));
  } else {
    EXPECT_FALSE(app_.showsErrorBoxes());
    EXPECT_THAT(sent, ElementsAre(c.text));
    // A box that was sent must not be held as well, or it would be reported twice.
    EXPECT_THAT(app_.takeHeldErrorBoxes(), ElementsAre());
  }
}

// Each of the two failures runs by both routes: one before any port access, one at access 40,
// among the bank writes.
INSTANTIATE_TEST_SUITE_P(
    StartUp, StartUpBoxTest,
    testing::Values(
        RoutedCase{"NoBoardHeld", BoxRoute::Held, true, 0, "PCI-DIO24D/H not found."},
        RoutedCase{"NoBoardSent", BoxRoute::Sent, true, 0, "PCI-DIO24D/H not found."},
        RoutedCase{"PortFaultHeld", BoxRoute::Held, false, 40, "I/O port access refused."},
        RoutedCase{"PortFaultSent", BoxRoute::Sent, false, 40, "I/O port access refused."}),
    [](const auto& info) { return std::string(info.param.name); });

// On a board at 0x300, start-up and the commands use only ports A and C, the control register and
// the three timer control registers.
class Base300Test : public ConsoleTest {
 protected:
  Base300Test() : ConsoleTest(0x300) {}
};

TEST_F(Base300Test, OnlyTheSixRegistersAreEverTouched) {
  start();
  ASSERT_EQ(window().BoardBase, 0x300);
  support::click(*window().ChannelImages[13]);
  support::doubleClick(*window().ChannelImages[100]);
  support::clickButton(*window().ClockButton1);
  // Two channel commands, then a letter for each clock line, with one in upper case to show that
  // either case is accepted.
  support::type(*window().CommandEdit, "191-0+aBc");
  // The set drops repeats and sorts, so the ports can be compared in ascending order whatever the
  // order of access. Port B at 0x301 must not appear.
  std::set<std::uint32_t> ports;
  for (const PortAccess& access : accesses()) ports.insert(access.port);
  EXPECT_THAT(ports, ElementsAre(0x300, 0x302, 0x303, 0x313, 0x317, 0x31B));
  EXPECT_THAT(app_.errorBoxes, ElementsAre());
}

}  // namespace
}  // namespace unit
