/*
 * Pins down the helpers that the field 48 decoders are built on: cutting by 1-based position,
 * reading numbers, forming the selection key, looking up a layout and writing its fields. Short
 * literal values are used, so the expected texts can be checked by eye. The edge cases matter
 * most, since short or malformed values must give shorter or empty text.
 */
#include "formats/describe/UDescribeKit.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestMessages.h"

namespace {

using namespace describe;

TEST(DescribeKit, CutTakesOnlyWhatExists) {
  struct Row {
    int Pos;
    int Width;
    std::string_view Expected;
  };
  // A range is intersected with the text, not moved into it: position 0 with width 2 covers 0 and
  // 1, so just A remains, and -5 with width 7 ends at 1. The INT_MAX row would overflow if the end
  // were computed in plain int.
  const std::vector<Row> kRows = {
      {1, 2, "AB"},
      {4, 5, "DE"},
      {5, 1, "E"},
      {6, 1, ""},
      {0, 2, "A"},
      {-5, 3, ""},
      {-5, 7, "A"},
      {2, 0, ""},
      {2, -1, ""},
      {1, kToEnd, "ABCDE"},
      {3, kToEnd, "CDE"},
      {INT_MAX, INT_MAX, ""},
      {INT_MIN, INT_MAX, ""},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "C(" << r.Pos << ", " << r.Width << ")");
    EXPECT_EQ(Cut("ABCDE", r.Pos, r.Width), r.Expected);
  }
  EXPECT_EQ(Cut("", 1, 5), "");
  EXPECT_EQ(Masked("ABCDE", 2, 3), "***");
  EXPECT_EQ(Masked("ABCDE", 4, 6), "**");
  EXPECT_EQ(Masked("ABCDE", 6, 6), "");
}

TEST(DescribeKit, ToIntFallsBackToTheDefault) {
  // The default is -7, not -1, because -1 is itself a valid result here. A leading blank is
  // accepted, but a trailing one, a stray letter or a number too large for int gives the default.
  const std::vector<std::pair<std::string_view, int>> kRows = {
      {"0210", 210}, {" 38", 38}, {"38 ", -7}, {"0x0B", 11}, {"$0B", 11},
      {"-1", -1},    {"", -7},    {"11a", -7}, {"A", -7},    {"99999999999", -7},
  };
  for (const auto& [text, expected] : kRows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ToInt(text, -7), expected);
  }
}

TEST(DescribeKit, SelectionKeys) {
  struct Row {
    const char* Type;
    std::optional<std::string> Processing;
    std::optional<std::string> Response;
    int TypeNumber;
    int Key;
    bool Approved;
  };
  // The key is the type number times 100 plus the first two characters of the processing code: 210
  // * 100 + 38 = 21038. An unreadable or absent part counts as 0, so 02A0 leaves 18. Approval
  // takes exactly 00; a zero with a blank is not enough.
  const std::vector<Row> kRows = {
      {"0210", "381000", "00", 210, 21038, true},
      {"0200", "180000", "05", 200, 20018, false},
      {"0210", std::nullopt, "00", 210, 21000, true},
      {"0200", "3X0000", std::nullopt, 200, 20000, false},
      {"0200", " 80000", "0 ", 200, 20008, false},
      {"0400", "0x0000", " 0", 400, 40000, false},
      {"02A0", "180000", "00", 0, 18, true},
      {"X200", "180000", "00", 0x200, 0x200 * 100 + 18, true},  // "X" opens a hexadecimal number
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Type);
    std::unique_ptr<TAFormatISO8583> m;
    // The last branch reads Response unchecked, so a row must set at least one of the two
    // optionals.
    if (r.Processing && r.Response)
      m = MakeMessage(r.Type, {{3, *r.Processing}, {39, *r.Response}});
    else if (r.Processing)
      m = MakeMessage(r.Type, {{3, *r.Processing}});
    else
      m = MakeMessage(r.Type, {{39, *r.Response}});
    EXPECT_EQ(MessageTypeNumber(*m), r.TypeNumber);
    EXPECT_EQ(CombinedKey(*m), r.Key);
    EXPECT_EQ(ResponseApproved(*m), r.Approved);
  }
}

// A phone-led layout: the phone takes 13 characters after a "0" and 14 otherwise, and moves
// every field after it, the optional one included.
TEST(DescribeKit, PhoneLedLayoutMovesLaterFields) {
  constexpr std::array kLayout = {
      Field{"\r\nP[", 1, 13, "]", FieldKind::Phone},
      Field{"\r\nA[", 14, 3},
      Field{"\r\nO[", 17, 2, "]", FieldKind::IfReached},
  };
  struct Row {
    std::string Value;
    std::string Expected;
  };
  // An ordinary field prints its brackets even when empty, but the IfReached field vanishes unless
  // the value has its first character, which is at 17 after a 0 and at 18 otherwise.
  const std::vector<Row> kRows = {
      {"0123456789012ABCxy", "\r\nP[0123456789012]\r\nA[ABC]\r\nO[xy]"},
      {"0123456789012ABCx", "\r\nP[0123456789012]\r\nA[ABC]\r\nO[x]"},
      {"0123456789012ABC", "\r\nP[0123456789012]\r\nA[ABC]"},
      {"6123456789012xABCxy", "\r\nP[6123456789012x]\r\nA[ABC]\r\nO[xy]"},
      {"6123456789012xABC", "\r\nP[6123456789012x]\r\nA[ABC]"},
      {"612", "\r\nP[612]\r\nA[]"},
      {"", "\r\nP[]\r\nA[]"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Value);
    EXPECT_EQ(Writer(r.Value).Put(kLayout).Take(), r.Expected);
  }
}

TEST(DescribeKit, EntriesAreNumberedFromOne) {
  constexpr std::array kEntry = {Field{"\r\nR[", 1, 2}, Field{"\r\nN[", 3, 3, "]!"}};
  struct Row {
    std::string_view Value;
    int First;
    int Count;
    std::string Expected;
    int Next;
  };
  // The result is First + 5 * Count, even past the end of the value: 2 + 10 = 12 for ten
  // characters. A zero or negative count writes nothing and returns First.
  const std::vector<Row> kRows = {
      {"abcdefghij", 2, 2, "\r\nR[1] : [bc]\r\nN[1] : [def]!\r\nR[2] : [gh]\r\nN[2] : [ij]!", 12},
      {"abcdefghij", 1, 3,
       "\r\nR[1] : [ab]\r\nN[1] : [cde]!\r\nR[2] : [fg]\r\nN[2] : [hij]!\r\nR[3] : []\r\nN[3] : "
       "[]!",
       16},
      {"abcdefghij", 4, 0, "", 4},
      {"abcdefghij", 4, -3, "", 4},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Count);
    Writer w(r.Value);
    EXPECT_EQ(PutEntries(w, kEntry, 5, r.First, r.Count), r.Next);
    EXPECT_EQ(w.Take(), r.Expected);
  }
}

TEST(DescribeKit, RemainderOnlyWhenTheValueReachesIt) {
  const std::vector<std::pair<int, std::string>> kRows = {
      {6, ""},
      {5, "\r\n        ??? : [E]"},
      {2, "\r\n        ??? : [BCDE]"},
      {0, ""},
  };
  for (const auto& [from, expected] : kRows) {
    SCOPED_TRACE(from);
    EXPECT_EQ(Writer("ABCDE").Remainder(from).Take(), expected);
  }
}

TEST(DescribeKit, ResponseLayoutsByKey) {
  // These arrays need static storage because the constexpr table keeps views of them, and a
  // constant can't hold the address of an automatic variable.
  static constexpr std::array kDeclined = {Field{"d", 1, 1}};
  static constexpr std::array kApproved = {Field{"a", 1, 1}};
  constexpr std::array<ResponseLayout, 2> kTable = {{
      {100, kDeclined, kApproved},
      {200, kDeclined, kDeclined},
  }};
  EXPECT_EQ(FindLayout(kTable, 100, true).data(), kApproved.data());
  EXPECT_EQ(FindLayout(kTable, 100, false).data(), kDeclined.data());
  EXPECT_EQ(FindLayout(kTable, 200, true).data(), kDeclined.data());
  EXPECT_TRUE(FindLayout(kTable, 300, true).empty());
  EXPECT_EQ(LayoutText("xyz", FindLayout(kTable, 300, true)), "");
}

}  // namespace
