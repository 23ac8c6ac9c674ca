// The driver's registry data as sysfs supplies it, read through the registry access object and
// board discovery.
#include "board/linux/sysfs_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "board/discovery.h"
#include "board/exceptions.h"
#include "board/linux/pci_sysfs.h"
#include "board/registry.h"
#include "sysfs_tree.h"

namespace {

using board::sysfs::PciFunctionSnapshot;
using board::sysfs::SysfsRegistryStore;
using linuxtest::kIoFlags;
using linuxtest::kMemoryFlags;
using linuxtest::Region;
using linuxtest::SysfsTree;

constexpr std::uint16_t kHostBridge = 0x1237;
constexpr std::uint16_t kNetwork = 0x10D3;

// Base Address Register 2 as an I/O region of the kernel's resource table: such functions are
// offered as records.
std::vector<Region> IoBar2(std::uint64_t start) { return {{2, start, start + 0x1F, kIoFlags}}; }

std::vector<std::uint8_t> ReadRecords(SysfsRegistryStore& store, std::int32_t count) {
  board::TRegistry registry(store);
  EXPECT_TRUE(registry.OpenKey(board::kParametersKey));
  EXPECT_EQ(registry.ReadInteger(board::kNumDevicesValue), count);
  std::vector<std::uint8_t> records(count * board::kConfigRecordSize);
  EXPECT_EQ(registry.ReadBinaryData(board::kCommonConfigValue, records.data(), records.size()),
            records.size());
  return records;
}

TEST(SysfsRegistry, RecordsAreTheFunctionsHeadersInBusAddressOrder) {
  SysfsTree tree;
  // Made out of order; one lives behind a symbolic link as in sysfs; one name is no address.
  tree.addFunction("0000:07:00.0", 0x0E60, 0xD001, IoBar2(0xD000));
  tree.addFunction("0000:00:1f.3", kNetwork, 0, IoBar2(0x1000));
  tree.addFunction("10000:e1:00.0", kNetwork, 0, IoBar2(0x2000));
  tree.addFunction("0000:03:00.0", 0x0C51, 0xE001, IoBar2(0xE000), true);
  tree.addFunction("0000:00:00.0", kHostBridge, 0, IoBar2(0x3000));
  tree.addFunction("0001:00:02.0", kNetwork, 0, IoBar2(0x4000));
  // Left out: Base Address Register 2 is a memory region, or no region, or the I/O region of
  // another register.
  tree.addFunction("0000:00:02.0", 0x0C50, 0xC001, {{2, 0xFE000000, 0xFE00001F, kMemoryFlags}});
  tree.addFunction("0000:00:03.0", 0x0C50, 0xC001, {{0, 0xC000, 0xC03F, kIoFlags}});
  tree.addFunction("0000:00:04.0", 0x0C50, 0xC001);
  std::filesystem::create_directory(tree.devices() / "power");
  PciFunctionSnapshot functions(tree.devices());
  SysfsRegistryStore store(functions);

  const std::vector<std::string> order = {"0000:00:00.0", "0000:00:1f.3", "0000:03:00.0",
                                          "0000:07:00.0", "0001:00:02.0", "10000:e1:00.0"};
  std::vector<std::uint8_t> expected;
  for (const std::string& address : order) {
    std::vector<std::uint8_t> header = tree.header(address);
    expected.insert(expected.end(), header.begin(), header.end());
  }
  EXPECT_EQ(ReadRecords(store, static_cast<std::int32_t>(order.size())), expected);
  // The first board in bus address order gives the base, not the first one made.
  EXPECT_EQ(board::FindBoardBase(store), 0xE000);
}

struct NoBoardCase {
  const char* name;
  void (*make)(SysfsTree&);
  bool devicesFolder;
  friend void PrintTo(const NoBoardCase& c, std::ostream* out) { *out << c.name; }
};

class SysfsNoBoard : public testing::TestWithParam<NoBoardCase> {};

TEST_P(SysfsNoBoard, DiscoveryFindsNoBoard) {
  SysfsTree tree;
  GetParam().make(tree);
  std::filesystem::path devices = tree.devices();
  if (!GetParam().devicesFolder) devices /= "absent";
  PciFunctionSnapshot functions(devices);
  SysfsRegistryStore store(functions);
  try {
    board::FindBoardBase(store);
    FAIL() << "a board was found";
  } catch (const board::ERegistryException& e) {
    FAIL() << "registry failure: " << e.what();
  } catch (const board::Exception& e) {
    EXPECT_STREQ(e.what(), "PCI-DIO24D/H not found.");
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, SysfsNoBoard,
                         testing::Values(NoBoardCase{"NoFunctions", [](SysfsTree&) {}, true},
                                         NoBoardCase{"NoDevicesFolder", [](SysfsTree&) {}, false},
                                         NoBoardCase{"NoAcceptedDeviceId",
                                                     [](SysfsTree& t) {
                                                       t.addFunction("0000:00:00.0", kHostBridge,
                                                                     0xE001, IoBar2(0xE000));
                                                       // neighbours' IDs
                                                       t.addFunction("0000:02:00.0", 0x0C52, 0xE001,
                                                                     IoBar2(0xE000));
                                                       t.addFunction("0000:02:00.1", 0x0E5F, 0xE001,
                                                                     IoBar2(0xE000));
                                                     },
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadConfigCase {
  const char* name;
  void (*spoil)(const std::filesystem::path& config);
  friend void PrintTo(const BadConfigCase& c, std::ostream* out) { *out << c.name; }
};

class SysfsBadConfig : public testing::TestWithParam<BadConfigCase> {};

// Running as root, a config file cannot be made unreadable by its mode; these are the ways its
// 64 bytes cannot be had all the same.
TEST_P(SysfsBadConfig, RecordsCannotBeHad) {
  SysfsTree tree;
  tree.addFunction("0000:00:00.0", kHostBridge, 0, IoBar2(0x1000));
  tree.addFunction("0000:03:00.0", 0x0E60, 0xE001, IoBar2(0xE000));
  std::filesystem::path bad =
      tree.addFunction("0000:04:00.0", kNetwork, 0, IoBar2(0x2000)) / "config";
  GetParam().spoil(bad);
  PciFunctionSnapshot functions(tree.devices());
  SysfsRegistryStore store(functions);
  try {
    board::FindBoardBase(store);
    FAIL() << "discovery went through";
  } catch (const board::ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to get data for 'PCICommonConfig'");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Configs, SysfsBadConfig,
    testing::Values(
        BadConfigCase{"Folder",
                      [](const std::filesystem::path& c) {
                        std::filesystem::remove(c);
                        std::filesystem::create_directory(c);
                      }},
        BadConfigCase{"Missing",
                      [](const std::filesystem::path& c) { std::filesystem::remove(c); }},
        BadConfigCase{"Short",
                      [](const std::filesystem::path& c) { std::filesystem::resize_file(c, 63); }},
        // Opened without waiting for a writer, then refused: never a hang.
        BadConfigCase{"Fifo",
                      [](const std::filesystem::path& c) {
                        std::filesystem::remove(c);
                        ASSERT_EQ(::mkfifo(c.c_str(), 0644), 0);
                      }},
        // sysfs never links a config file: a link is not followed, even to a
        // header that reads well.
        BadConfigCase{"LinkToAFile",
                      [](const std::filesystem::path& c) {
                        std::filesystem::path real = c;
                        real += ".real";
                        std::filesystem::rename(c, real);
                        std::filesystem::create_symlink(real, c);
                      }},
        BadConfigCase{"LinkToDevZero",
                      [](const std::filesystem::path& c) {
                        std::filesystem::remove(c);
                        std::filesystem::create_symlink("/dev/zero", c);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
