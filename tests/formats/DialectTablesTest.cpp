// The four field-length tables pinned entry by entry against the tables as the format defines
// them (tests/support/FieldLengths.cpp), never against the library's own rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "formats/UAFormatISO8583.h"
#include "tests/support/FieldLengths.h"

namespace {

// GetFieldSpec(Dialect) in the layout of SpecifiedFieldLengthText, so that a wrong entry shows
// as one changed line of the diff.
std::string LibraryTableText(uint8_t Dialect) {
  const TFieldSpec& spec = GetFieldSpec(Dialect);
  std::string text;
  for (int bit = 1; bit <= 128; ++bit) {
    text += std::to_string(bit) + ":" + std::to_string(spec[bit - 1]);
    text += bit % 8 == 0 ? "\n" : " ";
  }
  return text;
}

TEST(DialectTables, EachTableIsItsSpecifiedColumn) {
  for (uint8_t dialect : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "dialect " << int(dialect));
    EXPECT_EQ(LibraryTableText(dialect), SpecifiedFieldLengthText(dialect));
  }
}

TEST(DialectTables, EveryOtherDialectNumberSelectsTheFirstTable) {
  for (uint8_t dialect : {0, 5, 9, 128, 255}) {
    SCOPED_TRACE(testing::Message() << "dialect " << int(dialect));
    EXPECT_EQ(LibraryTableText(dialect), SpecifiedFieldLengthText(1));
  }
}

// The written-out tables themselves: 128 entries each, numbered in order, and the differences
// between the dialects that the format states in words.
TEST(DialectTables, WrittenOutTablesAgreeWithTheirDescription) {
  const auto first = SpecifiedFieldLengths(1);
  const auto second = SpecifiedFieldLengths(2);
  const auto third = SpecifiedFieldLengths(3);
  const auto fourth = SpecifiedFieldLengths(4);
  const std::array<int, 21> fourthBits = {2,  3,  4,  7,  11, 12, 13, 15, 18, 32, 37,
                                          38, 39, 41, 42, 48, 49, 60, 63, 70, 90};
  for (int bit = 1; bit <= 128; ++bit) {
    SCOPED_TRACE(testing::Message() << "bit " << bit);
    const int e3 = bit == 43 ? -2 : bit == 54 ? 20 : first[bit - 1];
    EXPECT_EQ(third[bit - 1], e3);
    const bool inFourth = std::find(fourthBits.begin(), fourthBits.end(), bit) != fourthBits.end();
    const int e4 = bit == 41 ? 16 : inFourth ? first[bit - 1] : 0;
    EXPECT_EQ(fourth[bit - 1], e4);
    for (const auto* table : {&first, &second, &third, &fourth}) {
      const int e = (*table)[bit - 1];
      EXPECT_TRUE(e >= 0 || e == -2 || e == -3) << e;
    }
  }
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(second[0], 0);
}

}  // namespace
