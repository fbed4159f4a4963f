/*
 * Checks how the original-data field, bit 90, is cut into labelled items for a listing and into
 * pairs of bit number and value. Most values come from Positions, whose characters differ from
 * place to place, so a range that is off by one yields a different text; Items builds the expected
 * listing from the same value and a table of ranges. The layout decoders are called directly,
 * while OriginalDataElements chooses its layout from bit 63 of the message. In both forms an item
 * that lies past the end of the value is kept and left empty.
 */
#include "formats/describe/UDescribeOriginalData.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/formats/describe/ItemText.h"
#include "tests/support/TestMessages.h"

namespace {

using expect::Item;
using expect::Items;
using expect::Positions;

using Decoder = std::string (*)(const TAFormatISO8583&);

// Bit 90 is a fixed field: 42 characters under dialect 1, 10 under dialect 2. No dialect
// carries other lengths, so the remainder past the 42nd character is covered by the kit.
TEST(DescribeOriginalData, LayoutsByCode) {
  struct Row {
    const char* Name;
    Decoder Describe;
    uint8_t Dialect;
    int Length;
    std::vector<Item> Expected;
  };
  // Ranges are 1-based and inclusive; 0, 0 marks an item that starts past the end of the value.
  // With 10 characters, code 66 cuts its third item from 7..18 to 7..10 and leaves the two after
  // it empty, while the other layouts end exactly after their second item.
  const std::vector<Row> kRows = {
      {"code 0",
       DescribeOriginalData0,
       1,
       42,
       {{"   OrigMsg  : [", 1, 4},
        {"   OrigBit11: [", 5, 10},
        {"   OrigBit13: [", 11, 14},
        {"   OrigBit12: [", 15, 20},
        {"   DummyData: [", 21, 42}}},
      {"code 66",
       DescribeOriginalData66,
       1,
       42,
       {{"   ID Code  : [", 1, 2},
        {"   OrigBit13: [", 3, 6},
        {"   OrigBit37: [", 7, 18},
        {"   OrigBit41: [", 19, 34},
        {"   DummyData: [", 35, 42}}},
      {"other codes",
       DescribeOriginalDataOther,
       1,
       42,
       {{"   OrigMsg  : [", 1, 4},
        {"   OrigBit11: [", 5, 10},
        {"   OrigBit07: [", 11, 20},
        {"   OrigBit32: [", 21, 31},
        {"   DummyData: [", 32, 42}}},
      {"other codes, 10 characters",
       DescribeOriginalDataOther,
       2,
       10,
       {{"   OrigMsg  : [", 1, 4},
        {"   OrigBit11: [", 5, 10},
        {"   OrigBit07: [", 0, 0},
        {"   OrigBit32: [", 0, 0},
        {"   DummyData: [", 0, 0}}},
      {"code 0, 10 characters",
       DescribeOriginalData0,
       2,
       10,
       {{"   OrigMsg  : [", 1, 4},
        {"   OrigBit11: [", 5, 10},
        {"   OrigBit13: [", 0, 0},
        {"   OrigBit12: [", 0, 0},
        {"   DummyData: [", 0, 0}}},
      {"code 66, 10 characters",
       DescribeOriginalData66,
       2,
       10,
       {{"   ID Code  : [", 1, 2},
        {"   OrigBit13: [", 3, 6},
        {"   OrigBit37: [", 7, 10},
        {"   OrigBit41: [", 0, 0},
        {"   DummyData: [", 0, 0}}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    const std::string value = Positions(r.Length);
    const auto message = MakeMessage("0420", {{90, value}}, r.Dialect);
    // The expected text is cut from value, so the message has to hold exactly that text. If the
    // field were padded or cut for its dialect, the comparison below would mean nothing, hence the
    // ASSERT.
    ASSERT_EQ(message->GetBit(90), value);
    EXPECT_EQ(r.Describe(*message), Items(value, r.Expected));
  }
}

// Bits 48 and 63 carry other text to show that neither leaks into the decoding. The expected text
// is written out by hand, which checks the ranges without Items: position 10 is 9 and position 11
// is A, so 7..18 reads 6789ABCDEFGH.
TEST(DescribeOriginalData, ReadsBit90Only) {
  const std::string value = Positions(42);
  const auto message = MakeMessage("0420", {{48, "private"}, {63, "66"}, {90, value}});
  EXPECT_EQ(DescribeOriginalData66(*message),
            "\r\n   ID Code  : [01]\r\n   OrigBit13: [2345]\r\n   OrigBit37: [6789ABCDEFGH]"
            "\r\n   OrigBit41: [IJKLMNOPQRSTUVWX]\r\n   DummyData: [YZabcdef]");
}

// The elements a reversal is matched on follow the listing's choice of layout by bit 63.
TEST(DescribeOriginalData, ElementsByCode) {
  // 0200, trace 000123, date 1214, time 093000, then the rest of the 42 characters.
  const std::string value =
      "0200"
      "000123"
      "1214"
      "093000" +
      std::string(20, '0') + "AB";
  struct Row {
    const char* Name;
    std::vector<TestBit> Bits;
    std::vector<std::pair<int, std::string>> Expected;
  };
  // A missing or non-numeric bit 63 gives the code 0 layout, and blanks around 66 are ignored.
  // Under code 66 the same text splits elsewhere: 3..6 takes the end of 0200 and two zeros of the
  // trace, and 7..18 joins 0123, 1214 and 0930.
  const std::vector<Row> kRows = {
      {"no bit 63", {}, {{0, "0200"}, {11, "000123"}, {13, "1214"}, {12, "093000"}}},
      {"code 0", {{63, "0"}}, {{0, "0200"}, {11, "000123"}, {13, "1214"}, {12, "093000"}}},
      {"not a number", {{63, "abc"}}, {{0, "0200"}, {11, "000123"}, {13, "1214"}, {12, "093000"}}},
      {"code 66", {{63, " 66 "}}, {{13, "0000"}, {37, "012312140930"}, {41, "0000000000000000"}}},
      {"code 5",
       {{63, "5"}},
       {{0, "0200"}, {11, "000123"}, {7, "1214093000"}, {32, "00000000000"}}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    std::vector<TestBit> bits = r.Bits;
    bits.push_back({90, value});
    const auto message = TAFormatISO8583::CreateFromData(WireText("0420", bits), 1);
    std::vector<std::pair<int, std::string>> got;
    // Collected in the order returned, so the comparison also fixes the order and number of
    // elements. The message type appears as bit 0, and the DummyData part of the listing has no
    // element.
    for (const OriginalElement& e : OriginalDataElements(*message))
      got.emplace_back(e.Bit, std::string(e.Value));
    EXPECT_EQ(got, r.Expected);
  }
}

// Without bit 63 the code 0 layout applies. Ten characters fill the message type and the trace;
// the date and time elements are still returned, with empty values.
TEST(DescribeOriginalData, ElementsOfShortValue) {
  const auto message = MakeMessage("0420", {{90, Positions(10)}}, 2);
  std::vector<std::pair<int, std::string>> got;
  for (const OriginalElement& e : OriginalDataElements(*message))
    got.emplace_back(e.Bit, std::string(e.Value));
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "0123"}, {11, "456789"}, {13, ""}, {12, ""}};
  EXPECT_EQ(got, expected);
}

}  // namespace
