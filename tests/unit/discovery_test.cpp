// Board discovery over the driver's registry data held in memory.
#include "board/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board/exceptions.h"
#include "board/registry.h"

namespace {

using board::MemoryRegistryStore;
using Value = MemoryRegistryStore::Value;

// The expected messages are compared in full, so a change of wording in discovery has to be made
// here too.
constexpr const char* kNotFound = "PCI-DIO24D/H not found.";
constexpr const char* kInvalidType = "Invalid data type for 'PCICommonConfig'";
constexpr const char* kFailedToGet = "Failed to get data for 'PCICommonConfig'";

// The fields of a configuration record that the tests vary. The vendor comes last with a default,
// so most cases give only the Device ID and Base Address Register 2.
struct Record {
  std::uint16_t deviceId;
  std::uint32_t bar2;
  std::uint16_t vendorId = 0x494F;
};

// Stores the low byte first, the byte order of PCI configuration space: 0x0E60 becomes 0x60, 0x0E.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Records lie 64 bytes apart, so record 1 has its Device ID at byte 66 and its Base Address
// Register 2 at bytes 88 to 91. The buffer must already reach past the record.
void PutRecord(std::vector<std::uint8_t>& bytes, std::size_t index, const Record& r) {
  const std::size_t at = 64 * index;
  Put16(bytes, at + 0x00, r.vendorId);
  Put16(bytes, at + 0x02, r.deviceId);
  Put16(bytes, at + 0x18, static_cast<std::uint16_t>(r.bar2));
  Put16(bytes, at + 0x1A, static_cast<std::uint16_t>(r.bar2 >> 16));
  bytes[at + 0x0B] = 0x11;  // base class: data acquisition, never examined
}

// The buffer is exactly 64 bytes for each record given, and bytes not set stay zero. Its length is
// independent of NumDevices, which lets a case make the two disagree.
std::vector<std::uint8_t> Records(std::initializer_list<Record> records) {
  std::vector<std::uint8_t> bytes(64 * records.size(), 0);
  std::size_t index = 0;
  for (const Record& r : records) PutRecord(bytes, index++, r);
  return bytes;
}

// A registry double word as its four bytes, lowest first.
Value Dword(std::uint32_t v) {
  return {board::kRegDword,
          {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
           static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}

// The defaults make a well-formed binary value. With readable false the value is present but
// reading its data fails, which is a different outcome from leaving it out.
Value Config(std::vector<std::uint8_t> bytes, std::uint32_t type = board::kRegBinary,
             bool readable = true) {
  return {type, std::move(bytes), readable};
}

// The base found, or the message of the failure raised.
struct Outcome {
  std::uint16_t base = 0;
  std::string message;
};

// Turns a raised failure into base 0 and its message, so that one comparison serves both outcomes.
// A usable board never has base 0, since discovery refuses it.
Outcome Discover(MemoryRegistryStore& store) {
  try {
    return {board::FindBoardBase(store), ""};
  } catch (const board::Exception& e) {
    return {0, e.what()};
  }
}

// An empty optional leaves that value out of the store altogether, as opposed to storing it empty
// or unreadable.
MemoryRegistryStore Store(std::optional<Value> numDevices, std::optional<Value> commonConfig) {
  MemoryRegistryStore store;
  if (numDevices) store.setValue(board::kParametersKey, "NumDevices", *numDevices);
  if (commonConfig) store.setValue(board::kParametersKey, "PCICommonConfig", *commonConfig);
  return store;
}

struct DiscoveryCase {
  const char* name;
  std::optional<Value> numDevices;
  std::optional<Value> commonConfig;
  std::uint16_t base;  // 0: discovery fails with message
  const char* message;
};
void PrintTo(const DiscoveryCase& c, std::ostream* out) { *out << c.name; }

class FindBoardBaseTest : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(FindBoardBaseTest, Outcome) {
  const DiscoveryCase& c = GetParam();
  MemoryRegistryStore store = Store(c.numDevices, c.commonConfig);
  const Outcome outcome = Discover(store);
  EXPECT_EQ(outcome.base, c.base);
  // Where a base is expected the message must be empty, so the case's own message counts only for
  // base 0.
  EXPECT_EQ(outcome.message, c.base == 0 ? c.message : "");
}

// Bit 0 of the register is cleared to get the base, so 0xE001 stands for a board at 0xE000.
const Value kOneBoard = Config(Records({{0x0E60, 0xE001}}));

// Data shorter than the count is accepted: three records claimed in 128 bytes still find the
// second. Data longer than the count is a type error. A bad count reads as not found, whereas a
// bad record value gives its own message. A matching Device ID with an unusable base ends the
// scan, even if a good board follows. At the upper limit 0xFFE4 + 0x1B is 0xFFFF and fits, while
// 0xFFE6 + 0x1B is 0x10001 and does not.
INSTANTIATE_TEST_SUITE_P(
    Discovery, FindBoardBaseTest,
    testing::Values(
        DiscoveryCase{"SecondOfTwoRecordsMatches", Dword(2),
                      Config(Records({{0x1234, 0xD001}, {0x0E60, 0xE001}})), 0xE000, ""},
        DiscoveryCase{"FirstOfTwoMatchesWins", Dword(2),
                      Config(Records({{0x0C50, 0xD001}, {0x0E60, 0xE001}})), 0xD000, ""},
        DiscoveryCase{"UpperHalfOfBar2Ignored", Dword(1), Config(Records({{0x0E60, 0x0001D001}})),
                      0xD000, ""},
        DiscoveryCase{"OnlyBit0Cleared", Dword(1), Config(Records({{0x0E60, 0xE003}})), 0xE002, ""},
        DiscoveryCase{"ThreeRecordsIn128Bytes", Dword(3),
                      Config(Records({{0x1111, 0xB001}, {0x0E51, 0xC001}})), 0xC000, ""},
        DiscoveryCase{"ThreeRecordsIn128BytesNoMatch", Dword(3),
                      Config(Records({{0x1111, 0xB001}, {0x2222, 0xC001}})), 0, kNotFound},
        DiscoveryCase{"OneRecordIn128Bytes", Dword(1),
                      Config(Records({{0x0E60, 0xE001}, {0x0E60, 0xD001}})), 0, kInvalidType},
        DiscoveryCase{"NoneTypeReadAsBytes", Dword(1),
                      Config(Records({{0x0E60, 0xE001}}), board::kRegNone), 0xE000, ""},
        DiscoveryCase{"MultiStringTypeReadAsBytes", Dword(1),
                      Config(Records({{0x0E60, 0xE001}}), board::kRegMultiSz), 0xE000, ""},
        DiscoveryCase{"StringType", Dword(1), Config(Records({{0x0E60, 0xE001}}), board::kRegSz), 0,
                      kInvalidType},
        DiscoveryCase{"ExpandStringType", Dword(1),
                      Config(Records({{0x0E60, 0xE001}}), board::kRegExpandSz), 0, kInvalidType},
        DiscoveryCase{"DwordType", Dword(1), Dword(0xE001), 0, kInvalidType},
        DiscoveryCase{"RecordsUnreadable", Dword(1),
                      Config(Records({{0x0E60, 0xE001}}), board::kRegBinary, false), 0,
                      kFailedToGet},
        DiscoveryCase{"RecordsAbsent", Dword(1), std::nullopt, 0, kNotFound},
        DiscoveryCase{"NumDevicesBinary", Value{board::kRegBinary, {1, 0, 0, 0}}, kOneBoard, 0,
                      kNotFound},
        DiscoveryCase{"NumDevicesMinusOne", Dword(0xFFFFFFFF), kOneBoard, 0, kNotFound},
        DiscoveryCase{"NumDevicesMostNegative", Dword(0x80000000), kOneBoard, 0, kNotFound},
        DiscoveryCase{"NumDevicesZero", Dword(0), kOneBoard, 0, kNotFound},
        DiscoveryCase{"NumDevicesMissing", std::nullopt, kOneBoard, 0, kNotFound},
        DiscoveryCase{"NumDevicesUnreadable", Value{board::kRegDword, {1, 0, 0, 0}, false},
                      kOneBoard, 0, kNotFound},
        DiscoveryCase{"Bar2LowHalfZeroEndsTheScan", Dword(2),
                      Config(Records({{0x0E60, 0x00000000}, {0x0E60, 0xE001}})), 0, kNotFound},
        DiscoveryCase{"Bar2LowHalfOneEndsTheScan", Dword(2),
                      Config(Records({{0x0E52, 0xFFFF0001}, {0x0E60, 0xE001}})), 0, kNotFound},
        // The registers reach base + 0x1B and must stay inside the 16-bit I/O space.
        DiscoveryCase{"HighestBaseThatFits", Dword(1), Config(Records({{0x0E60, 0xFFE5}})), 0xFFE4,
                      ""},
        DiscoveryCase{"BaseWhoseRegistersPassTheIoSpace", Dword(1),
                      Config(Records({{0x0E60, 0xFFE7}})), 0, kNotFound},
        DiscoveryCase{"BaseOutOfIoSpaceEndsTheScan", Dword(2),
                      Config(Records({{0x0E60, 0xFFFF}, {0x0E60, 0xE001}})), 0, kNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

// --board=N on the same kind of data: the N-th record with an accepted Device ID, counted
// over records without one, and a not-found message that names N.
struct ChoiceCase {
  const char* name;
  std::optional<Value> numDevices;
  std::optional<Value> commonConfig;
  board::BoardChoice choice;
  std::uint16_t base;  // 0: discovery fails with message
  std::size_t record;
  const char* message;
};
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class FindChosenBoardTest : public testing::TestWithParam<ChoiceCase> {};

// Two boards with a function of another maker before, between and after them.
const Value kTwoBoardsAmongOthers = Config(Records(
    {{0x1234, 0xB001}, {0x0E60, 0xE001}, {0x0E50, 0xC001}, {0x0C51, 0xD001}, {0x0000, 0xA001}}));
// PCI addresses of the records of kTwoBoardsAmongOthers, as the Linux backend gives them.
std::string AddressOf(std::size_t record) {
  // Record 0 becomes "0000:03:00.0" and record 3 "0000:06:00.0". The bus number keeps its two
  // digits only up to record 6, which is enough for the five records used here.
  return "0000:0" + std::to_string(record + 3) + ":00.0";
}

// A choice is made either by number with an empty address or by address with number 0; these two
// helpers keep the forms apart.
board::BoardChoice Nth(int number) { return {number, ""}; }
board::BoardChoice At(const char* address) { return {0, address}; }

TEST_P(FindChosenBoardTest, Outcome) {
  const ChoiceCase& c = GetParam();
  MemoryRegistryStore store = Store(c.numDevices, c.commonConfig);
  // Either way out of the call checks c.base: a returned board needs a case that expects one, and
  // an exception needs a case that expects failure. Without both checks a case could pass by
  // taking the wrong path.
  try {
    const board::FoundBoard found = board::FindBoard(store, c.choice, AddressOf);
    EXPECT_EQ(found.base, c.base);
    EXPECT_EQ(found.record, c.record);
    EXPECT_NE(c.base, 0) << "found a board where none should be";
  } catch (const board::Exception& e) {
    EXPECT_EQ(c.base, 0) << e.what();
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

// In the five-record data the accepted boards are records 1 and 3, so number 2 gives record 3 at
// 0xD000. Address 05 belongs to record 2, whose ID 0x0E50 is not accepted, and 09 lies past the
// last record. For the chosen board itself a zero base still means failure: 0xFFFF0001 has the low
// half 0x0001, which leaves 0 once bit 0 is cleared.
INSTANTIATE_TEST_SUITE_P(
    BoardChoice, FindChosenBoardTest,
    testing::Values(
        ChoiceCase{"FirstOfTwo", Dword(5), kTwoBoardsAmongOthers, Nth(1), 0xE000, 1, ""},
        ChoiceCase{"SecondOfTwoPastOthers", Dword(5), kTwoBoardsAmongOthers, Nth(2), 0xD000, 3, ""},
        ChoiceCase{"BeyondTheBoards", Dword(5), kTwoBoardsAmongOthers, Nth(3), 0, 0,
                   "PCI-DIO24D/H number 3 not found."},
        ChoiceCase{"FarBeyondTheRecords", Dword(5), kTwoBoardsAmongOthers, Nth(65536), 0, 0,
                   "PCI-DIO24D/H number 65536 not found."},
        ChoiceCase{"NoRecords", Dword(0), kOneBoard, Nth(1), 0, 0,
                   "PCI-DIO24D/H number 1 not found."},
        // A first board without a base ends the scan without a choice; with one, the second
        // is still reached, and the first is not found under its own number.
        ChoiceCase{"SecondPastAFirstWithZeroBase", Dword(2),
                   Config(Records({{0x0E60, 0x00000000}, {0x0E60, 0xE001}})), Nth(2), 0xE000, 1,
                   ""},
        ChoiceCase{"ChosenWithZeroBase", Dword(2),
                   Config(Records({{0x0E60, 0xE001}, {0x0E52, 0xFFFF0001}})), Nth(2), 0, 0,
                   "PCI-DIO24D/H number 2 not found."},
        ChoiceCase{"ChosenOutOfIoSpace", Dword(2),
                   Config(Records({{0x0E60, 0xE001}, {0x0E60, 0xFFFF}})), Nth(2), 0, 0,
                   "PCI-DIO24D/H number 2 not found."},
        ChoiceCase{"ThirdRecordAllZero", Dword(3),
                   Config(Records({{0x0E51, 0xB001}, {0x0E51, 0xC001}})), Nth(3), 0, 0,
                   "PCI-DIO24D/H number 3 not found."},
        ChoiceCase{"AtTheSecondBoardsAddress", Dword(5), kTwoBoardsAmongOthers, At("0000:06:00.0"),
                   0xD000, 3, ""},
        ChoiceCase{"AtAnAddressWithoutAnAcceptedId", Dword(5), kTwoBoardsAmongOthers,
                   At("0000:05:00.0"), 0, 0, "PCI-DIO24D/H not found at 0000:05:00.0."},
        ChoiceCase{"AtAnAddressOfNoRecord", Dword(5), kTwoBoardsAmongOthers, At("0000:09:00.0"), 0,
                   0, "PCI-DIO24D/H not found at 0000:09:00.0."},
        // The registry's own failures read as without a choice.
        ChoiceCase{"RecordsLongerThanTheCount", Dword(1),
                   Config(Records({{0x0E60, 0xE001}, {0x0E60, 0xD001}})), Nth(2), 0, 0,
                   kInvalidType},
        ChoiceCase{"RecordsUnreadable", Dword(1),
                   Config(Records({{0x0E60, 0xE001}}), board::kRegBinary, false), Nth(1), 0, 0,
                   kFailedToGet}),
    [](const auto& info) { return std::string(info.param.name); });

// Without addresses (the simulated board, Windows) an address names no board.
TEST(FindChosenBoardTest, AddressWhereTheBackendKnowsNone) {
  MemoryRegistryStore store = Store(Dword(5), kTwoBoardsAmongOthers);
  try {
    // AddressOf would give this address to record 1, an accepted board. The call passes no address
    // function, so that alone is why nothing is found.
    board::FindBoard(store, At("0000:04:00.0"));
    ADD_FAILURE() << "a board was found";
  } catch (const board::Exception& e) {
    EXPECT_STREQ(e.what(), "PCI-DIO24D/H not found at 0000:04:00.0.");
  }
}

TEST(ListBoardsTest, EveryAcceptedRecordInStoredOrder) {
  // The second record has an ID that is not accepted, and the third is accepted but has no base.
  MemoryRegistryStore store = Store(
      Dword(4),
      Config(Records({{0x0E60, 0xE001}, {0x1234, 0xB001}, {0x0C50, 0x0000}, {0x0E52, 0xC001}})));
  const std::vector<board::BoardRecord> boards = board::ListBoards(store);
  // An assertion that ends the test, because the loop below indexes three entries.
  ASSERT_EQ(boards.size(), 3u);
  // Each row holds number, record, Device ID and base. The numbers run on without a gap although
  // record 1 is skipped, and the board without a base is still listed, with base 0.
  const std::uint16_t expected[3][4] = {
      {1, 0, 0x0E60, 0xE000}, {2, 2, 0x0C50, 0}, {3, 3, 0x0E52, 0xC000}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boards[i].number, expected[i][0]);
    EXPECT_EQ(boards[i].record, expected[i][1]);
    EXPECT_EQ(boards[i].deviceId, expected[i][2]);
    EXPECT_EQ(boards[i].base, expected[i][3]);
  }
  MemoryRegistryStore empty;
  // Listing an empty store gives an empty list, where finding a board in it would raise a failure.
  EXPECT_TRUE(board::ListBoards(empty).empty());
}

// The vendor takes no part in the match: zero, the usual value and all ones lead to the same base.
TEST(FindBoardBaseIdsTest, EveryAcceptedIdWithAnyVendor) {
  for (std::uint16_t id : {0x0C50, 0x0C51, 0x0E51, 0x0E52, 0x0E60}) {
    for (std::uint16_t vendor : {0x0000, 0x494F, 0xFFFF}) {
      SCOPED_TRACE(testing::Message() << "device " << std::hex << id << " vendor " << vendor);
      MemoryRegistryStore store = Store(Dword(1), Config(Records({{id, 0xE001, vendor}})));
      EXPECT_EQ(Discover(store).base, 0xE000);
    }
  }
}

TEST(FindBoardBaseIdsTest, NeighbouringIdsRefused) {
  // Values right beside the accepted ones, such as 0x0C52 after 0x0C51 and 0x0E50 before 0x0E51,
  // catch a check by range or by masked bits. 0x0000 is the ID of an all-zero record.
  for (std::uint16_t id : {0x0C52, 0x0E50, 0x0E53, 0x0E5F, 0x0000}) {
    SCOPED_TRACE(testing::Message() << "device " << std::hex << id);
    MemoryRegistryStore store = Store(Dword(1), Config(Records({{id, 0xE001}})));
    EXPECT_EQ(Discover(store).message, kNotFound);
  }
}

TEST(FindBoardBaseTest, AbsentKeyIsNotFoundAndNotCreated) {
  MemoryRegistryStore store;
  // A value under a neighbouring key, so the store is not empty and yet lacks the key that
  // discovery reads.
  store.setValue("Software\\PCIFIND\\Other", "NumDevices", Dword(1));
  EXPECT_EQ(Discover(store).message, kNotFound);
  // The search must only read; opening the key in a way that creates it would leave a trace in the
  // registry.
  EXPECT_FALSE(store.hasKey(board::kParametersKey));
}

// 65536 is the largest count accepted. The records take 64 * 65536 bytes, 4 MiB, and the only
// match is in the last one, so the scan has to reach index 65535 without its counter wrapping at
// 16 bits.
TEST(FindBoardBaseTest, CountOfOneSegmentAccepted) {
  constexpr std::uint32_t kCount = 65536;
  std::vector<std::uint8_t> bytes(64 * kCount, 0);
  PutRecord(bytes, kCount - 1, {0x0E60, 0xC001});
  MemoryRegistryStore store = Store(Dword(kCount), Config(std::move(bytes)));
  EXPECT_EQ(Discover(store).base, 0xC000);
}

// A damaged count is refused before a buffer of that size is asked for.
TEST(FindBoardBaseTest, CountAboveOneSegmentRefused) {
  // The first count past the limit and the largest positive signed 32-bit number, which a check
  // for negative counts alone would let through.
  for (std::uint32_t count : {65537u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(count);
    MemoryRegistryStore store = Store(Dword(count), kOneBoard);
    try {
      board::FindBoardBase(store);
      ADD_FAILURE() << "no failure raised";
    } catch (const board::ERegistryException& e) {
      // A registry failure would mean that the records were already asked for, so it is kept apart
      // from the refusal of the count and fails the test.
      ADD_FAILURE() << "the records were read: " << e.what();
    } catch (const board::Exception& e) {
      // The refusal has to name both the value and the count found, unlike the plain not-found
      // message given for zero or negative counts.
      EXPECT_THAT(e.what(), testing::HasSubstr("NumDevices"));
      EXPECT_THAT(e.what(), testing::HasSubstr(std::to_string(count)));
    }
  }
}

}  // namespace
