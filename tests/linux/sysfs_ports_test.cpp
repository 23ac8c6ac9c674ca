// The board's ports on Linux: which way the backend reaches them, where each access lands, and
// what it refuses.
#include "board/linux/sysfs_ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "board/discovery.h"
#include "board/exceptions.h"
#include "board/latch.h"
#include "board/linux/sysfs_registry.h"
#include "board/ports.h"
#include "fake_direct_ports.h"
#include "sysfs_tree.h"

namespace {

using board::sysfs::PciFunctionSnapshot;
using board::sysfs::SysfsPortBackend;
using linuxtest::FakeDirectPorts;
using linuxtest::kIoFlags;
using linuxtest::kMemoryFlags;
using linuxtest::Region;
using linuxtest::SysfsTree;
using testing::HasSubstr;

constexpr const char* kBoard = "0000:05:00.0";
constexpr const char* kBridge = "0000:00:1c.0";
constexpr const char* kSerial = "0000:00:1f.0";
constexpr std::uint32_t kBase = 0xE000;

// A machine with a host bridge whose memory regions have port-like addresses, the board
// behind a bridge whose I/O window spans the board's ports, a serial controller with an I/O
// region of its own, and the board with a memory, an I/O and the register region (Base
// Address Register 2 = 0xE001).
class SysfsPorts : public testing::Test {
 protected:
  SysfsPorts() {
    // Region 0 covers the same numbers as the board's ports, but in memory space. A lookup that
    // ignored the flags could take this function for the owner of 0xE000.
    tree_.addFunction("0000:00:00.0", 0x1237, 0,
                      {{0, 0xE000, 0xE0FF, kMemoryFlags}, {1, 0x0400, 0x04FF, kMemoryFlags}});
    // The window 0xE000 to 0xEFFF holds the board's ports too, so a search by address alone would
    // meet the bridge as well.
    tree_.addFunction(kBridge, 0x2448, 0, {{7, 0xE000, 0xEFFF, kIoFlags}});
    tree_.addFunction(kSerial, 0x7000, 0, {{0, 0xC000, 0xC01F, kIoFlags}});
    // Region 1 is I/O space of the same function, yet not the registers: writes there must be
    // refused just like those to another device.
    tree_.addFunction(kBoard, 0x0C50, kBase | 1,
                      {{0, 0xFEB00000, 0xFEB0007F, kMemoryFlags},
                       {1, 0xD000, 0xD07F, kIoFlags},
                       {2, kBase, kBase + 0x1F, kIoFlags}},
                      true);
  }

  // The fill byte marks what was not written; a write of that same value would go unnoticed.
  std::vector<std::uint8_t> untouched(std::size_t size) const {
    return std::vector<std::uint8_t>(size, SysfsTree::kUntouched);
  }

  // The backend bound to the board that discovery finds.
  void claim(SysfsPortBackend& backend) {
    // This registry may go when the function returns: the backend is given the base and the record
    // number, which refer to the shared snapshot.
    board::sysfs::SysfsRegistryStore registry(functions_);
    const board::FoundBoard found = board::FindBoard(registry);
    // A failure here returns from this helper only, leaving the backend unclaimed while the test
    // goes on.
    ASSERT_EQ(found.base, kBase);
    backend.claim(found.base, found.record);
  }

  void expectOthersUntouched() const {
    EXPECT_EQ(tree_.resource(kBoard, 1), untouched(0x80));
    EXPECT_EQ(tree_.resource(kSerial, 0), untouched(0x20));
  }

  SysfsTree tree_;
  // Built before the constructor's body fills the tree, so it has to read the tree at a later
  // point.
  PciFunctionSnapshot functions_{tree_.devices()};
  FakeDirectPorts direct_;
};

TEST_F(SysfsPorts, StartUpLandsOnTheBoardsRegistersAndNowhereElse) {
  board::sysfs::SysfsRegistryStore registry(functions_);
  SysfsPortBackend backend(functions_, direct_);
  board::Ports ports(backend);
  const board::FoundBoard found = board::FindBoard(registry);
  ASSERT_EQ(found.base, kBase);
  const std::uint16_t base = found.base;
  ports.Claim(base, found.record);

  board::InitPorts(ports, base);
  for (int bank = 0; bank < board::kBankCount; ++bank) {
    ports.OutPortB(base + board::I8255_DATA_A_REG, 0xFF);
    // The resource file is a plain file here and gives back the byte just written, with the upper
    // half of the wider result zero.
    EXPECT_EQ(ports.InPortB(base + board::I8255_DATA_A_REG), 0x00FF);
    for (std::uint8_t lines : board::BankStrobe(board::BankSelect(bank)).writes)
      ports.OutPortB(base + board::I8255_DATA_C_REG, lines);
    ports.OutPortB(base + board::I8255_DATA_A_REG, board::kPortAIdle);
  }
  for (int line = 0; line < board::kClockLineCount; ++line)
    board::WriteCounterMode(ports, base + board::TIMER_BLOCK_0 + line * board::TIMER_BLOCK_STRIDE,
                            2, 1);
  // Nothing drives port C in the fake tree: 0x70 is the last byte the bank strobes wrote.
  EXPECT_EQ(ports.InPortB(base + board::I8255_DATA_C_REG), 0x0070);

  // The region has 0x20 bytes, so the comparison also covers 0x1C to 0x1F, past the last register,
  // which must keep their fill.
  std::vector<std::uint8_t> expected = untouched(0x20);
  expected[0x00] = 0xFF;
  expected[0x02] = 0x70;
  expected[0x03] = 0x82;
  expected[0x13] = expected[0x17] = expected[0x1B] = 0xB2;
  EXPECT_EQ(tree_.resource(kBoard, 2), expected);
  expectOthersUntouched();
  EXPECT_TRUE(direct_.grants.empty());
}

TEST_F(SysfsPorts, KeepsTheResourceFileOnceOpened) {
  SysfsPortBackend backend(functions_, direct_);
  claim(backend);
  // The first access is what opens resource2; the claim alone does not, as the refused cases below
  // show.
  backend.write(kBase + 3, 0x82);
  // Nothing is looked up again: the tables may go, the open file still reaches the board.
  std::filesystem::remove(tree_.devices() / kBoard / "resource");
  // This call removes one entry and throws on a folder that still has files, so it relies on the
  // board's entry being a link.
  std::filesystem::remove(tree_.devices() / kBoard);
  backend.write(kBase + 2, 0x70);
  EXPECT_EQ(backend.read(kBase + 2), 0x0070);
  std::vector<std::uint8_t> bytes;
  // The upper bound is included: 0xE000 to 0xE01B makes 0x1C reads, the size of the expected
  // vector.
  for (std::uint32_t port = kBase; port <= kBase + board::kBoardRegisterSpan; ++port)
    bytes.push_back(backend.read(port));
  std::vector<std::uint8_t> expected = untouched(0x1C);
  expected[2] = 0x70;
  expected[3] = 0x82;
  EXPECT_EQ(bytes, expected);
}

struct StrayPort {
  const char* name;
  std::uint32_t port;
  friend void PrintTo(const StrayPort& c, std::ostream* out) { *out << c.name; }
};

// The base is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second one.
class SysfsStrayPorts : public SysfsPorts, public testing::WithParamInterface<StrayPort> {};

// Refused even as the first access, before anything reached the board.
TEST_P(SysfsStrayPorts, PortOutsideTheBoardsRegistersIsRefused) {
  SysfsPortBackend backend(functions_, direct_);
  claim(backend);
  char hex[16];
  // Four digits with leading zeros, as in the message: 0x0300, not 0x300.
  std::snprintf(hex, sizeof hex, "0x%04X", GetParam().port);
  for (bool write : {true, false}) {
    try {
      // Both branches must have type void, hence the cast of the read's result.
      write ? backend.write(GetParam().port, 0x00)
            : static_cast<void>(backend.read(GetParam().port));
      FAIL() << "the port was reached";
    } catch (const board::Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("I/O port ") + hex +
                                      " lies outside the board's I/O ports 0xE000 to 0xE01B"));
    }
  }
  // All 0x20 bytes are compared, so a write at 0xE01C, inside the kernel's region but past the
  // registers, would show.
  EXPECT_EQ(tree_.resource(kBoard, 2), untouched(0x20));
  expectOthersUntouched();
  EXPECT_TRUE(direct_.grants.empty());
}

// The first port, 0xE01C, shows that the limit is the register span and not the region's end at
// 0xE01F. 0xE800 lies in the bridge's window and 0x0480 in the host bridge's memory region.
INSTANTIATE_TEST_SUITE_P(Ports, SysfsStrayPorts,
                         testing::Values(StrayPort{"InTheRegionPastTheRegisters", kBase + 0x1C},
                                         StrayPort{"PastTheRegistersRegion", kBase + 0x20},
                                         StrayPort{"BelowEveryRegion", 0x0300},
                                         StrayPort{"InTheBridgeWindowOnly", 0xE800},
                                         StrayPort{"InAMemoryRegionOnly", 0x0480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SysfsPorts, PortOfAnotherRegionIsRefusedOnceTheBoardIsReached) {
  SysfsPortBackend backend(functions_, direct_);
  claim(backend);
  backend.write(kBase + 3, 0x82);
  // An open file must not widen the range. 0xC000 is the serial controller's, 0xD000 the board's
  // region 1, and 0xDFFF and 0xE020 lie just outside the register region.
  for (std::uint32_t port : {0xC000u, 0xD000u, kBase - 1, kBase + 0x20}) {
    try {
      backend.write(port, 0x55);
      FAIL() << "port " << port << " was reached";
    } catch (const board::Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("lies outside the board's I/O ports 0xE000 to 0xE01B"));
    }
  }
  expectOthersUntouched();
}

// A way to make resource2 unusable, and the errno whose text the message must carry.
struct Refusal {
  const char* name;
  void (*block)(const std::filesystem::path& resource);
  int error;
  friend void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }
};

class SysfsRefused : public SysfsPorts, public testing::WithParamInterface<Refusal> {
 protected:
  // Runs after the SysfsPorts constructor, so the file to be blocked is already there.
  void SetUp() override { GetParam().block(tree_.devices() / kBoard / "resource2"); }
};

TEST_P(SysfsRefused, WithoutRawIoTheMessageTellsHowToGrantAccess) {
  SysfsPortBackend backend(functions_, direct_);
  // The claim succeeds although resource2 is unusable; the failure comes with the first access.
  claim(backend);
  try {
    backend.write(kBase + 3, 0x82);
    FAIL() << "the port was reached";
  } catch (const board::Exception& e) {
    std::string message = e.what();
    EXPECT_THAT(message, HasSubstr("I/O port 0xE003"));
    EXPECT_THAT(message, HasSubstr(std::strerror(GetParam().error)));
    EXPECT_THAT(message, HasSubstr("group \"karven\""));
    EXPECT_THAT(message, HasSubstr("log in again"));
    // A capability on the program would hand its powers to whatever Qt loads.
    EXPECT_THAT(message, testing::Not(HasSubstr("setcap")));
    EXPECT_THAT(message, testing::Not(HasSubstr("CAP_SYS_RAWIO")));
  }
  EXPECT_TRUE(direct_.grants.empty());
  EXPECT_TRUE(direct_.outs.empty());
  expectOthersUntouched();
}

TEST_P(SysfsRefused, WithRawIoOnlyTheBoardsRegistersAreGranted) {
  direct_.rawIo = true;
  SysfsPortBackend backend(functions_, direct_);
  claim(backend);
  board::Ports ports(backend);
  board::InitPorts(ports, kBase);
  // The fake returns its preset 0x70 whatever was written, so this checks that the read takes the
  // direct route, not that a write lands.
  EXPECT_EQ(ports.InPortB(kBase + 2), 0x0070);
  ports.OutPortB(kBase + 0x1B, 0xB2);
  using Grant = std::pair<std::uint16_t, std::uint16_t>;
  EXPECT_EQ(direct_.grants, (std::vector<Grant>{{0xE000, 0x1C}}));
  using Out = std::pair<std::uint16_t, std::uint8_t>;
  // The first three are the writes of InitPorts in their order: control register, port A, port C.
  // The fourth is the one above, at the last register granted.
  EXPECT_EQ(direct_.outs,
            (std::vector<Out>{{0xE003, 0x82}, {0xE000, 0xFF}, {0xE002, 0x70}, {0xE01B, 0xB2}}));
  EXPECT_EQ(direct_.ins, (std::vector<std::uint16_t>{0xE002}));
  // A port of the region beyond the registers was not granted: refused, never touched.
  EXPECT_THROW(backend.write(kBase + 0x1C, 0x00), board::Exception);
  // Still four, so the refused write did not reach the fake.
  EXPECT_EQ(direct_.outs.size(), 4u);
}

TEST_P(SysfsRefused, AFailedGrantIsReported) {
  direct_.rawIo = true;
  // The fake records the grant but returns this errno value, as a refused ioperm would.
  direct_.grantError = EPERM;
  SysfsPortBackend backend(functions_, direct_);
  claim(backend);
  try {
    backend.read(kBase + 2);
    FAIL() << "the port was reached";
  } catch (const board::Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("I/O port 0xE002"));
    EXPECT_THAT(e.what(), HasSubstr(std::strerror(EPERM)));
  }
  // A failed grant must stop the access itself; on real hardware a port instruction without
  // permission would fault.
  EXPECT_TRUE(direct_.ins.empty());
}

INSTANTIATE_TEST_SUITE_P(ResourceFiles, SysfsRefused,
                         testing::Values(Refusal{"Missing",
                                                 [](const std::filesystem::path& r) {
                                                   std::filesystem::remove(r);
                                                 },
                                                 ENOENT},
                                         Refusal{"NotAFile",
                                                 [](const std::filesystem::path& r) {
                                                   std::filesystem::remove(r);
                                                   // The file had to go first, since a folder cannot be
                                                   // made over it. Linux refuses to open a folder for
                                                   // writing with EISDIR.
                                                   std::filesystem::create_directory(r);
                                                 },
                                                 EISDIR}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
