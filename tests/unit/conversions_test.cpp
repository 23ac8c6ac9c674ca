// The command box's text-to-integer conversion, the caption's binary digits and the error box
// text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>

#include "board/exceptions.h"
#include "console/MainUnit.h"
#include "console/StrToInt.h"
#include "tests/support/fake_ui.h"
#include "ui/ui.h"

namespace {

using testing::ElementsAre;

// The text as entered and the signed 32-bit number it must give.
struct ValidCase {
  const char* text;
  std::int32_t value;
};
void PrintTo(const ValidCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class StrToIntValidTest : public testing::TestWithParam<ValidCase> {};

TEST_P(StrToIntValidTest, Value) {
  EXPECT_EQ(console::StrToInt(GetParam().text), GetParam().value);
}

// Decimal texts must fit the signed range, while hexadecimal ones may fill all 32 bits and are
// taken as two's complement: "$80000000" is the smallest integer and "$FFFFFFFF" is -1. Leading
// zeros do not count towards the length, so twenty decimal digits can still be valid.
INSTANTIATE_TEST_SUITE_P(
    Conversion, StrToIntValidTest,
    testing::Values(ValidCase{"0", 0}, ValidCase{"007", 7}, ValidCase{"+5", 5}, ValidCase{"-0", 0},
                    ValidCase{"-5", -5}, ValidCase{"   42", 42}, ValidCase{"2147483647", INT32_MAX},
                    ValidCase{"-2147483648", INT32_MIN},
                    ValidCase{"00000000002147483647", INT32_MAX}, ValidCase{"$D", 13},
                    ValidCase{"xd", 13}, ValidCase{"Xd", 13}, ValidCase{"0xD", 13},
                    ValidCase{"0XaB", 0xAB}, ValidCase{"x1", 1}, ValidCase{"$FFFFFFFF", -1},
                    ValidCase{"$7FFFFFFF", INT32_MAX}, ValidCase{"$80000000", INT32_MIN},
                    ValidCase{"$000000000012", 0x12}, ValidCase{"0x0", 0}, ValidCase{"  $0", 0}));

class StrToIntInvalidTest : public testing::TestWithParam<const char*> {};

TEST_P(StrToIntInvalidTest, RaisesConvertError) {
  const std::string text = GetParam();
  // Caught by hand because the message is checked as well as the type. An exception of another
  // type passes this handler and fails the test.
  try {
    console::StrToInt(text);
    ADD_FAILURE() << "no failure raised";
  } catch (const board::EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
  }
}

// Includes the first value past either end of the decimal range and hexadecimal numbers of more
// than 32 bits. A sign cannot be combined with a hexadecimal prefix in either order, and only
// spaces may come first, so "\t5" is refused.
INSTANTIATE_TEST_SUITE_P(Conversion, StrToIntInvalidTest,
                         testing::Values("", " ", "   ", "2147483648", "-2147483649",
                                         "99999999999999999999", "$100000000", "$FFFFFFFFF", "+$5",
                                         "-$5", "-0x5", "+x5", "$", "x", "X", "0x", "-", "+", "13 ",
                                         "1 3", "13d", "12d", "\t5", "0x-5", "$ 5", "--5", "$G",
                                         "0x1g", "5-"));

// digits is a minimum width: shorter results are filled up with zeros, longer ones are not cut.
struct BinCase {
  std::uint32_t value;
  unsigned digits;
  const char* text;
};

TEST(IntToBinTest, Digits) {
  // 5 in four digits becomes "0101", while 0x1FF needs nine digits and keeps them although eight
  // are asked for. Zero with no minimum still gives one "0".
  const BinCase cases[] = {
      {0, 0, "0"},        {5, 1, "101"},
      {5, 4, "0101"},     {0x1FF, 8, "111111111"},
      {0, 8, "00000000"}, {0x70, 8, "01110000"},
      {1, 3, "001"},      {0xFFFFFFFF, 0, "11111111111111111111111111111111"},
  };
  for (const BinCase& c : cases)
    EXPECT_EQ(console::IntToBin(c.value, c.digits), c.text) << c.value << ", " << c.digits;
}

TEST(ErrorBoxTextTest, FullStopAfterACharacterSortingAfterTheStop) {
  struct Case {
    const char* message;
    const char* text;
  };
  // Only the last character decides. Letters, digits and "/" (0x2F) sort after "." (0x2E) and get
  // a stop; "-" (0x2D), "!" and the closing quote sort before it and get none, nor does a message
  // that already ends in a stop. An empty message stays empty.
  const Case cases[] = {
      {"'' is not a valid integer value", "'' is not a valid integer value."},
      {"Out of memory", "Out of memory."},
      {"Bank 3 was not latched: port A read back 0xDE instead of 0xFF",
       "Bank 3 was not latched: port A read back 0xDE instead of 0xFF."},
      {"range 0 to 191", "range 0 to 191."},
      {"a/", "a/."},  // "/" sorts just after "."
      {"Invalid data type for 'PCICommonConfig'", "Invalid data type for 'PCICommonConfig'"},
      {"PCI-DIO24D/H not found.", "PCI-DIO24D/H not found."},
      {"a-", "a-"},  // "-" sorts just below "."
      {"done!", "done!"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.text) << c.message;
}

TEST(ErrorBoxTextTest, DispatchShowsAFailureInTheErrorBox) {
  support::FakeApplication app;
  app.dispatch([] { throw board::EConvertError("'12d' is not a valid integer value"); });
  // Memory running out is shown with a fixed text, whatever what() returns for it. The action
  // after it does not throw and so adds no box.
  app.dispatch([] { throw std::bad_alloc(); });
  app.dispatch([] {});
  EXPECT_THAT(app.errorBoxes, ElementsAre("'12d' is not a valid integer value.", "Out of memory."));
}

}  // namespace
