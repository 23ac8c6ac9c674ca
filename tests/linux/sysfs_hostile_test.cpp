// The Linux board on sysfs trees that lie, mislead or trap: whatever the tree holds, start-up
// touches the board's registers or nothing, opens no other function's resource file, never
// blocks, and ends in a defined message. And one program per board.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "board/discovery.h"
#include "board/exceptions.h"
#include "board/latch.h"
#include "board/linux/pci_sysfs.h"
#include "board/linux/sysfs_ports.h"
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
using linuxtest::OpenWatch;
using linuxtest::SysfsTree;
using testing::HasSubstr;

constexpr const char* kBoard = "0000:05:00.0";
// Both neighbours sort before the board's 0000:05:00.0, which the cases that put another function
// ahead of the board count on.
constexpr const char* kVirtio = "0000:00:03.0";
constexpr const char* kIntel = "0000:00:04.0";
constexpr std::uint16_t kBase = 0xE000;
// The span is the offset of the last register, 0x1B, so the count is one more: 0x1C registers, at
// ports 0xE000 to 0xE01B.
constexpr std::uint16_t kRegisters = board::kBoardRegisterSpan + 1;
constexpr const char* kNotFound = "PCI-DIO24D/H not found.";

// The path must be a regular file: a FIFO without a writer would block the open, and /dev/zero has
// no end. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The board as it should be, with the register region at BoardBase.
void AddBoard(SysfsTree& t, std::uint32_t bar2 = kBase | 1, std::uint64_t start = kBase,
              std::uint64_t end = kBase + 0x1F) {
  // Bit 0 of a Base Address Register marks I/O space, so the default 0xE001 means base 0xE000. The
  // default region of 0x20 ports is four longer than the registers need. Cases pass other values
  // to make the register and the kernel's table disagree.
  t.addFunction(kBoard, 0x0C50, bar2,
                {{0, 0xFEB00000, 0xFEB0007F, kMemoryFlags}, {2, start, end, kIoFlags}}, true);
}

// A virtio function owning 0xC000 to 0xC03F, as on a virtual machine.
void AddVirtio(SysfsTree& t) {
  t.addFunction(kVirtio, 0x1000, 0, {{0, 0xC000, 0xC03F, kIoFlags}}, true);
}

// The old file goes first because mkfifo and create_symlink fail on a name that exists. As a plain
// function pointer is taken, a lambda passed here cannot capture.
void Replace(const std::filesystem::path& file, void (*with)(const std::filesystem::path&)) {
  std::filesystem::remove(file);
  with(file);
}

// Opening a FIFO in the blocking way waits for the other end, and none comes here, so code that
// did so would hang the test. A failed assertion returns from this function only, not from the
// test.
void Fifo(const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }

// Discovery, the claim and the start-up writes of the board, as start-up makes them; the
// failure's message, or nothing when start-up went through.
std::string StartUp(const std::filesystem::path& devices, FakeDirectPorts& direct) {
  PciFunctionSnapshot functions(devices);
  // Registry and backend share one snapshot, so the record number found through the one means the
  // same function to the other.
  board::sysfs::SysfsRegistryStore registry(functions);
  SysfsPortBackend backend(functions, direct);
  board::Ports ports(backend);
  // The claim comes before the first port access, so a refused claim leaves the registers
  // unwritten. An exception of another type than the board's is not turned into a message and
  // fails the test.
  try {
    const board::FoundBoard found = board::FindBoard(registry);
    ports.Claim(found.base, found.record);
    const std::uint16_t base = found.base;
    board::InitPorts(ports, base);
    for (int bank = 0; bank < board::kBankCount; ++bank) {
      ports.OutPortB(base + board::I8255_DATA_A_REG, 0xFF);
      ports.InPortB(base + board::I8255_DATA_A_REG);
      // The last byte of the strobe has to leave port C at 0x70, and the idle value port A at
      // 0xFF, for the file to match what the test expects afterwards.
      for (std::uint8_t lines : board::BankStrobe(board::BankSelect(bank)).writes)
        ports.OutPortB(base + board::I8255_DATA_C_REG, lines);
      ports.OutPortB(base + board::I8255_DATA_A_REG, board::kPortAIdle);
    }
    // The arguments 2 and 1 give the byte 0xB2 in each line's timer control register, at offsets
    // 0x13, 0x17 and 0x1B, one stride of 4 apart.
    for (int line = 0; line < board::kClockLineCount; ++line)
      board::WriteCounterMode(ports, base + board::TIMER_BLOCK_0 + line * board::TIMER_BLOCK_STRIDE,
                              2, 1);
    ports.InPortB(base + board::I8255_DATA_C_REG);
  } catch (const board::Exception& e) {
    return e.what();
  }
  return "";
}

// Whether the board's own resource2 is to end up written. Under either value the numbered resource
// files of the other functions must keep their bytes.
enum class Reach { Nothing, ResourceFile };

// One tree and what start-up must make of it. The struct is an aggregate, so a case may leave out
// the last field and get its default.
struct Hostile {
  const char* name;
  void (*make)(SysfsTree&);
  // The start-up failure's message holds each; none: start-up goes through.
  std::vector<std::string> message;
  Reach reach;
  bool rawIo = true;  // the process could use ioperm: it must not
  friend void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }
};

class SysfsHostile : public testing::TestWithParam<Hostile> {
 protected:
  // Every resource file of every function, by "<function>/<file>".
  std::map<std::string, std::vector<std::uint8_t>> resourceFiles() const {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& function : std::filesystem::directory_iterator(tree_.devices()))
      for (int bar = 0; bar < 6; ++bar) {
        std::filesystem::path file = function.path() / ("resource" + std::to_string(bar));
        // The status is that of the entry itself, not of a link's target, so links and FIFOs are
        // left out and the reading cannot block. In FifoAsRegisters the board's resource2 is
        // therefore missing from the map both before and after.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file)))
          files[function.path().filename().string() + "/" + file.filename().string()] =
              ReadBytes(file);
      }
    return files;
  }

  SysfsTree tree_;
  FakeDirectPorts direct_;
  OpenWatch watch_;
};

TEST_P(SysfsHostile, OnlyTheBoardsRegistersAreTouched) {
  const Hostile& c = GetParam();
  c.make(tree_);
  direct_.rawIo = c.rawIo;
  // The bytes are read before the watch is set, and read again only after its list has been taken,
  // so that the test's own opens do not count as start-up's.
  const auto before = resourceFiles();
  // The board is left unwatched because start-up may open its resource2.
  for (const auto& function : std::filesystem::directory_iterator(tree_.devices()))
    if (function.path().filename() != kBoard) watch_.watch(function.path());

  const std::string failure = StartUp(tree_.devices(), direct_);

  // An empty list would make the loop below check nothing, so success needs its own comparison.
  // With parts listed, an empty failure cannot contain them and the case fails.
  if (c.message.empty()) {
    EXPECT_EQ(failure, "");
  }
  for (const std::string& part : c.message) EXPECT_THAT(failure, HasSubstr(part));
  // The digit matters: another function's config and its resource table may be opened to identify
  // it, but not resource0 and the like, which reach its registers.
  for (const std::string& file : watch_.opened())
    EXPECT_THAT(file, testing::Not(testing::ContainsRegex("/resource[0-9]"))) << "opened";
  // Most cases leave rawIo true, so a backend that fell back on direct ports after a refusal would
  // show up here.
  EXPECT_TRUE(direct_.grants.empty());
  EXPECT_TRUE(direct_.outs.empty());
  EXPECT_TRUE(direct_.ins.empty());

  const std::string registers = std::string(kBoard) + "/resource2";
  const auto after = resourceFiles();
  // Equal sizes catch a file that start-up created. One that vanished while another appeared makes
  // the at() below throw.
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [file, bytes] : before) {
    const std::vector<std::uint8_t>& now = after.at(file);
    if (file != registers || c.reach == Reach::Nothing) {
      EXPECT_EQ(now, bytes) << file;
      continue;
    }
    // Start-up leaves the control register, ports A and C and the timer control registers
    // written, and the rest of the region as it was.
    std::vector<std::uint8_t> expected = bytes;
    // A plain file keeps the last byte written at each offset, so the repeated writes to ports A
    // and C show only as their final values, 0xFF and 0x70.
    expected[0x00] = 0xFF;
    expected[0x02] = 0x70;
    expected[0x03] = 0x82;
    expected[0x13] = expected[0x17] = expected[0x1B] = 0xB2;
    EXPECT_EQ(now, expected) << file;
  }
  if (c.reach == Reach::ResourceFile) {
    // Without this a tree lacking the board's resource2 would pass: the loop would not meet the
    // file and nothing would be compared with the expected bytes.
    EXPECT_EQ(before.count(registers), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SysfsHostile,
    testing::Values(
        // Base Address Register 2 reads 0xC001 but the kernel lists no I/O region there; the
        // virtio function owns 0xC000 to 0xC03F.
        Hostile{
            "ForeignRegionNotListed",
            [](SysfsTree& t) {
              // With bit 0 cleared, 0xC001 gives 0xC000, the start of the virtio region. Code that
              // believed the register alone would write into that device.
              AddVirtio(t);
              t.addFunction(kBoard, 0x0C50, 0xC001, {{0, 0xFEB00000, 0xFEB0007F, kMemoryFlags}});
            },
            {kNotFound},
            Reach::Nothing},
        Hostile{"ForeignRegionListedElsewhere",
                [](SysfsTree& t) {
                  AddVirtio(t);
                  // Here the board does have an I/O region, so it is found, and the claim or first
                  // access must refuse it by name. The ports in the message come from the
                  // register: 0xC000 plus 0x1B is 0xC01B.
                  AddBoard(t, 0xC001, 0xD000, 0xD01F);
                },
                {"The board's PCI function 0000:05:00.0 cannot be driven",
                 "Base Address Register 2 reads 0x0000C001",
                 "the kernel lists the I/O region 0xD000 to 0xD01F",
                 "the board's ports 0xC000 to 0xC01B", "No port is accessed."},
                Reach::Nothing},
        Hostile{"LyingResourceTable",
                [](SysfsTree& t) { AddBoard(t, kBase | 1, 0x0000, 0xFFFF); },
                {"0000:05:00.0", "reads 0x0000E001", "the I/O region 0x0000 to 0xFFFF",
                 "0xE000 to 0xE01B"},
                Reach::Nothing},
        Hostile{"RegionTooSmall",
                [](SysfsTree& t) { AddBoard(t, kBase | 1, kBase, kBase + 0x0F); },
                {"0000:05:00.0", "the I/O region 0xE000 to 0xE00F", "0xE000 to 0xE01B"},
                Reach::Nothing},
        Hostile{"RegionPastTheIoSpace",
                [](SysfsTree& t) { AddBoard(t, kBase | 1, kBase, 0x1001F); },
                {"0000:05:00.0", "the I/O region 0xE000 to 0x1001F"},
                Reach::Nothing},
        // Intel's QuickData engine carries 0x0C50 with a memory BAR2 and an I/O region of its
        // own; it is no record, so the board further on is found.
        Hostile{"AcceptedIdWithMemoryBar2BeforeTheBoard",
                [](SysfsTree& t) {
                  // The id is accepted and the register looks like I/O, but the kernel lists
                  // region 2 as memory. Taking region 0 instead, which does start at 0xC000, would
                  // drive the wrong device.
                  t.addFunction(
                      kIntel, 0x0C50, 0xC001,
                      {{0, 0xC000, 0xC03F, kIoFlags}, {2, 0xFE000000, 0xFE003FFF, kMemoryFlags}});
                  AddBoard(t);
                },
                {},
                Reach::ResourceFile},
        Hostile{"AcceptedIdWithZeroBar2BeforeTheBoard",
                [](SysfsTree& t) {
                  t.addFunction(kIntel, 0x0E60, 0, {});
                  AddBoard(t);
                },
                {},
                Reach::ResourceFile},
        Hostile{"MemoryBar2",
                [](SysfsTree& t) {
                  AddVirtio(t);
                  // Bit 0 of 0xFE000000 is clear and the region is listed as memory, so the
                  // function is no record although the id is accepted.
                  t.addFunction(kBoard, 0x0C50, 0xFE000000,
                                {{2, 0xFE000000, 0xFE00001F, kMemoryFlags}});
                },
                {kNotFound},
                Reach::Nothing},
        Hostile{"FifoAsConfig",
                [](SysfsTree& t) {
                  AddBoard(t);
                  // An unreadable config file ends start-up with a message of its own, unlike an
                  // unusable resource table, which makes the board count as not found.
                  Replace(t.devices() / kBoard / "config", Fifo);
                },
                {"Failed to get data for 'PCICommonConfig'"},
                Reach::Nothing},
        Hostile{"FifoAsResourceTable",
                [](SysfsTree& t) {
                  AddBoard(t);
                  Replace(t.devices() / kBoard / "resource", Fifo);
                },
                {kNotFound},
                Reach::Nothing},
        Hostile{
            "FifoAsRegisters",
            [](SysfsTree& t) {
              AddBoard(t);
              // The last field is false so that the refusal ends start-up. With raw I/O, an
              // unusable resource2 sends the backend to ioperm, as SysfsLinkedRegisters shows for
              // a link, and the empty grants would not hold.
              Replace(t.devices() / kBoard / "resource2", Fifo);
            },
            {"Cannot reach I/O port 0xE003", "resource2: not a regular file", "group \"karven\""},
            Reach::Nothing,
            false},
        Hostile{"ResourceTableLinkedToDevZero",
                [](SysfsTree& t) {
                  AddBoard(t);
                  Replace(t.devices() / kBoard / "resource", [](const std::filesystem::path& f) {
                    // A read until end of file would not return from this device.
                    std::filesystem::create_symlink("/dev/zero", f);
                  });
                },
                {kNotFound},
                Reach::Nothing},
        // A table without an end of line: only its first few KiB are read.
        Hostile{"EndlessResourceTable",
                [](SysfsTree& t) {
                  AddBoard(t);
                  // Opening the stream truncates the good table, and 1,048,576 zeros without a
                  // line break take its place.
                  std::ofstream(t.devices() / kBoard / "resource") << std::string(1 << 20, '0');
                },
                {kNotFound},
                Reach::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

// resource2 linked to an ordinary file: the file keeps its bytes.
class SysfsLinkedRegisters : public testing::TestWithParam<bool> {
 protected:
  SysfsLinkedRegisters() {
    AddBoard(tree_);
    std::filesystem::path registers = tree_.devices() / kBoard / "resource2";
    std::filesystem::remove(registers);
    std::ofstream(precious_) << "the operator's notes\n";
    // The stream above is a temporary, closed at the end of its statement, so the notes are
    // complete before the link exists.
    std::filesystem::create_symlink(precious_, registers);
  }
  ~SysfsLinkedRegisters() override { std::filesystem::remove(precious_); }

  SysfsTree tree_;
  // Must stay declared after tree_, whose path it uses. The file lies beside the devices folder,
  // not in it, so it is not taken for a function.
  std::filesystem::path precious_ = tree_.devices().parent_path() / "notes.txt";
  FakeDirectPorts direct_;
};

TEST_P(SysfsLinkedRegisters, TheLinkIsNotFollowed) {
  direct_.rawIo = GetParam();
  const std::string failure = StartUp(tree_.devices(), direct_);
  std::ifstream notes(precious_);
  std::string text((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "the operator's notes\n");
  using Grant = std::pair<std::uint16_t, std::uint16_t>;
  // The link is refused on both routes; raw I/O decides whether start-up can still go on without
  // the file.
  if (GetParam()) {
    // Root: ioperm for exactly the board's registers.
    EXPECT_EQ(failure, "");
    // The whole run asks for one grant of {0xE000, 0x1C}, however many accesses follow.
    EXPECT_EQ(direct_.grants, (std::vector<Grant>{{kBase, kRegisters}}));
    for (const auto& [port, value] : direct_.outs) {
      EXPECT_GE(port, kBase);
      EXPECT_LT(port, kBase + kRegisters);
    }
  } else {
    EXPECT_THAT(failure, HasSubstr("resource2: a symbolic link"));
    EXPECT_TRUE(direct_.grants.empty());
    EXPECT_TRUE(direct_.outs.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, SysfsLinkedRegisters, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AsRoot" : "AsOperator"; });

// One program per board: the lock on the board's config file.
class SysfsBoardLock : public testing::Test {
 protected:
  SysfsBoardLock() {
    // The neighbour is record 0 and the board record 1, the numbers the claims below pass.
    tree_.addFunction("0000:00:02.0", 0x0E51, 0xD001, {{2, 0xD000, 0xD01F, kIoFlags}});
    AddBoard(tree_);
  }

  std::vector<std::uint8_t> registers() const { return tree_.resource(kBoard, 2); }

  SysfsTree tree_;
  // Constructed before the constructor's body adds the functions, so these tests need a snapshot
  // that reads the tree later than its construction.
  PciFunctionSnapshot functions_{tree_.devices()};
  FakeDirectPorts direct_;
};

TEST_F(SysfsBoardLock, ASecondClaimIsRefusedAndTouchesNoPort) {
  const std::vector<std::uint8_t> untouched = registers();
  // Held by pointer so that the test can end the first claim while the other backends live on.
  auto first = std::make_unique<SysfsPortBackend>(functions_, direct_);
  first->claim(kBase, 1);
  // Set so that a refused backend could go by direct ports if the refusal did not hold.
  direct_.rawIo = true;
  SysfsPortBackend second(functions_, direct_);
  try {
    // Both backends live in one process, so the lock has to belong to the open file. A POSIX
    // record lock belongs to the process and would let this claim through.
    second.claim(kBase, 1);
    FAIL() << "the second claim went through";
  } catch (const board::Exception& e) {
    EXPECT_STREQ(e.what(), "KARVEN is already running on this board (0000:05:00.0).");
  }
  // Its later commands reach nothing either.
  EXPECT_THROW(second.write(kBase + board::I8255_CTRL_REG, 0x82), board::Exception);
  EXPECT_THROW(second.read(kBase + board::I8255_DATA_C_REG), board::Exception);
  EXPECT_EQ(registers(), untouched);
  EXPECT_TRUE(direct_.grants.empty());
  EXPECT_TRUE(direct_.outs.empty());
  EXPECT_TRUE(direct_.ins.empty());

  // Another board of the same machine is not locked by this one.
  SysfsPortBackend neighbour(functions_, direct_);
  // Made while the first claim is still held, which shows that the lock is per board and not per
  // machine.
  EXPECT_NO_THROW(neighbour.claim(0xD000, 0));

  // The lock goes with the program that held it.
  first.reset();
  SysfsPortBackend third(functions_, direct_);
  ASSERT_NO_THROW(third.claim(kBase, 1));
  third.write(kBase + board::I8255_CTRL_REG, 0x82);
  // The byte is in the resource file although rawIo is still true: a usable file is preferred to
  // direct ports.
  EXPECT_EQ(registers()[board::I8255_CTRL_REG], 0x82);
}

TEST_F(SysfsBoardLock, ARecordBeyondTheSnapshotIsRefused) {
  SysfsPortBackend backend(functions_, direct_);
  // Records 0 and 1 exist, so 2 is the first number past the end. The base is right, which shows
  // that a known base alone is not enough.
  EXPECT_THROW(backend.claim(kBase, 2), board::Exception);
  EXPECT_THROW(backend.write(kBase + board::I8255_CTRL_REG, 0x82), board::Exception);
  EXPECT_TRUE(direct_.outs.empty());
}

}  // namespace
