// The registry access object over a store in memory: the outcomes that board discovery relies on.
#include "board/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board/discovery.h"
#include "board/exceptions.h"

namespace {

using board::MemoryRegistryStore;
using board::TRegistry;

constexpr const char* kKey = board::kParametersKey;

struct IntegerCase {
  const char* name;
  // Nothing here leaves NumDevices out of the store.
  std::optional<MemoryRegistryStore::Value> value;
  bool openKey;
  std::optional<std::int32_t> result;  // nothing: ERegistryException
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name; }

class ReadIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerTest, Outcome) {
  const IntegerCase& c = GetParam();
  MemoryRegistryStore store;
  // An unrelated value makes the key exist in every case, so "Missing" opens its key and fails on
  // the value itself.
  store.setDword(kKey, "Other", 7);
  if (c.value) store.setValue(kKey, "NumDevices", *c.value);
  TRegistry registry(store);
  // With the key left unopened, the read must throw even though a valid value is stored under it.
  if (c.openKey) {
    ASSERT_TRUE(registry.OpenKey(kKey));
  }
  if (c.result) {
    EXPECT_EQ(registry.ReadInteger("NumDevices"), *c.result);
  } else {
    EXPECT_THROW(registry.ReadInteger("NumDevices"), board::ERegistryException);
  }
}

// Bytes are stored lowest first: 78 56 34 12 reads as 0x12345678, and 00 00 00 80 is 0x80000000,
// which as a signed result is INT32_MIN. The binary case holds the same bytes as "Dword", so its
// type alone makes it fail; the two-byte case has the right type and the wrong size.
INSTANTIATE_TEST_SUITE_P(
    Registry, ReadIntegerTest,
    testing::Values(
        IntegerCase{"Dword", {{board::kRegDword, {2, 0, 0, 0}}}, true, 2},
        IntegerCase{
            "LittleEndian", {{board::kRegDword, {0x78, 0x56, 0x34, 0x12}}}, true, 0x12345678},
        IntegerCase{
            "AllBitsSetIsMinusOne", {{board::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}}}, true, -1},
        IntegerCase{"MostNegative", {{board::kRegDword, {0, 0, 0, 0x80}}}, true, INT32_MIN},
        IntegerCase{"Missing", std::nullopt, true, std::nullopt},
        IntegerCase{"BinaryType", {{board::kRegBinary, {2, 0, 0, 0}}}, true, std::nullopt},
        IntegerCase{"StringType", {{board::kRegSz, {'2', 0, 0, 0}}}, true, std::nullopt},
        IntegerCase{"DwordOfTwoBytes", {{board::kRegDword, {2, 0}}}, true, std::nullopt},
        IntegerCase{"Unreadable", {{board::kRegDword, {2, 0, 0, 0}, false}}, true, std::nullopt},
        IntegerCase{"KeyNotOpened", {{board::kRegDword, {2, 0, 0, 0}}}, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The last two both raise ERegistryException and differ only in the message.
enum class Binary { Absent, Copied, InvalidType, FailedToGet };

struct BinaryCase {
  const char* name;
  std::uint32_t type;
  std::size_t length;
  bool readable;
  Binary outcome;
};
void PrintTo(const BinaryCase& c, std::ostream* out) { *out << c.name; }

class ReadBinaryDataTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(ReadBinaryDataTest, Outcome) {
  const BinaryCase& c = GetParam();
  constexpr std::size_t kBufferSize = 8;
  // The stored bytes count up from 1 to 9 at most, so 0xAA can't be mistaken for a copied byte.
  constexpr std::uint8_t kUntouched = 0xAA;
  std::vector<std::uint8_t> value(c.length);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i + 1);

  MemoryRegistryStore store;
  // The absent case stores a different value under the same key, so the key still exists and the
  // zero result comes from the missing value.
  if (c.outcome != Binary::Absent)
    store.setValue(kKey, "PCICommonConfig", {c.type, value, c.readable});
  else
    store.setDword(kKey, "NumDevices", 1);
  TRegistry registry(store);
  registry.OpenKey(kKey);
  std::array<std::uint8_t, kBufferSize> buffer;
  buffer.fill(kUntouched);

  switch (c.outcome) {
    case Binary::Absent:
      EXPECT_EQ(registry.ReadBinaryData("PCICommonConfig", buffer.data(), buffer.size()), 0u);
      for (std::uint8_t byte : buffer) EXPECT_EQ(byte, kUntouched);
      break;
    case Binary::Copied:
      // The result is the value's length, not the buffer's: a value of 3 bytes returns 3, fills 01
      // 02 03 and leaves the other five bytes at 0xAA.
      EXPECT_EQ(registry.ReadBinaryData("PCICommonConfig", buffer.data(), buffer.size()), c.length);
      for (std::size_t i = 0; i < kBufferSize; ++i)
        EXPECT_EQ(buffer[i], i < c.length ? value[i] : kUntouched) << "byte " << i;
      break;
    case Binary::InvalidType:
    case Binary::FailedToGet: {
      // A value too long for the buffer is reported as an invalid type too, not with a message of
      // its own.
      const std::string expected = c.outcome == Binary::InvalidType
                                       ? "Invalid data type for 'PCICommonConfig'"
                                       : "Failed to get data for 'PCICommonConfig'";
      // EXPECT_THROW would check the exception's type alone; catching it by hand lets the text be
      // compared as well.
      try {
        registry.ReadBinaryData("PCICommonConfig", buffer.data(), buffer.size());
        // Reached only if the read returns normally.
        ADD_FAILURE() << "no failure raised";
      } catch (const board::ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
      break;
    }
  }
}

// Strings and dwords are refused, while the none and multi-string types pass as plain bytes. The
// lengths sit on the limit of the 8-byte buffer: 8 is copied whole, and 9 is refused, not cut
// short.
INSTANTIATE_TEST_SUITE_P(
    Registry, ReadBinaryDataTest,
    testing::Values(
        BinaryCase{"Absent", board::kRegBinary, 0, true, Binary::Absent},
        BinaryCase{"BinaryFillingTheBuffer", board::kRegBinary, 8, true, Binary::Copied},
        BinaryCase{"BinaryShorterThanTheBuffer", board::kRegBinary, 3, true, Binary::Copied},
        BinaryCase{"NoneTypeReadAsBytes", board::kRegNone, 8, true, Binary::Copied},
        BinaryCase{"MultiStringReadAsBytes", board::kRegMultiSz, 5, true, Binary::Copied},
        BinaryCase{"StringType", board::kRegSz, 4, true, Binary::InvalidType},
        BinaryCase{"ExpandStringType", board::kRegExpandSz, 4, true, Binary::InvalidType},
        BinaryCase{"DwordType", board::kRegDword, 4, true, Binary::InvalidType},
        BinaryCase{"BinaryLongerThanTheBuffer", board::kRegBinary, 9, true, Binary::InvalidType},
        BinaryCase{"NoneLongerThanTheBuffer", board::kRegNone, 9, true, Binary::InvalidType},
        BinaryCase{"Unreadable", board::kRegBinary, 8, false, Binary::FailedToGet}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike ReadInteger, which throws when no key is open, the binary read returns 0 and leaves the
// buffer alone, the same outcome as for an absent value.
TEST(RegistryTest, BinaryReadWithoutAnOpenKeyCopiesNothing) {
  MemoryRegistryStore store;
  store.setBinary(kKey, "PCICommonConfig", {1, 2, 3});
  TRegistry registry(store);
  std::array<std::uint8_t, 4> buffer = {9, 9, 9, 9};
  EXPECT_EQ(registry.ReadBinaryData("PCICommonConfig", buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
}

TEST(RegistryTest, OpeningAnAbsentKeyNeverCreatesIt) {
  MemoryRegistryStore store;
  TRegistry registry(store);
  // A failed open must leave the store as it was, and the object as if no key had been opened: the
  // integer read below still throws.
  EXPECT_FALSE(registry.OpenKey(kKey));
  EXPECT_FALSE(store.hasKey(kKey));
  EXPECT_THROW(registry.ReadInteger("NumDevices"), board::ERegistryException);
}

}  // namespace
