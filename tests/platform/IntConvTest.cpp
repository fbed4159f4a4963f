/*
 * Runs one table of texts through both conversions to a 32-bit integer: the one that returns an
 * empty optional on failure and the one that returns a given default. A text converts as a whole
 * or not at all, so blanks may lead but not trail.
 */
#include "platform/IntConv.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

struct ConvCase {
  std::string text;
  std::optional<int32_t> expected;
};

// Hexadecimal values fill all 32 bits, so $FFFFFFFF is -1, while decimal ones must lie within the
// signed range. Leading zeros do not count toward the width. The last row gives its length, or the
// text would end before the NUL and read as a valid "1".
const ConvCase kCases[] = {
    // decimal, with blanks and signs in front
    {"0", 0},
    {"123", 123},
    {"007", 7},
    {"   42", 42},
    {"+7", 7},
    {"-7", -7},
    {"  -15", -15},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"00000000000000000012", 12},
    // hexadecimal prefixes, either case of digits, sign before the prefix
    {"$1F", 31},
    {"$1f", 31},
    {"x10", 16},
    {"X10", 16},
    {"0x10", 16},
    {"0XfF", 255},
    {"-$10", -16},
    {" +0x7FFFFFFF", INT32_MAX},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"$0000000001", 1},
    // everything else fails
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"-0x", std::nullopt},
    {"12 ", std::nullopt},
    {"1 2", std::nullopt},
    {"12a", std::nullopt},
    {"a12", std::nullopt},
    {"\t12", std::nullopt},
    {"+-1", std::nullopt},
    {"- 1", std::nullopt},
    {"$ 1", std::nullopt},
    {"$G", std::nullopt},
    {"0x1G", std::nullopt},
    {"00x10", std::nullopt},
    {"1.5", std::nullopt},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$100000000", std::nullopt},
    {std::string("1\0", 2), std::nullopt},
};

TEST(IntConv, TryStrToIntFollowsTheRunTimeSyntax) {
  for (const ConvCase& c : kCases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(TryStrToInt(c.text), c.expected);
  }
}

TEST(IntConv, StrToIntDefFallsBackOnlyWhenTheTextDoesNotConvert) {
  for (const ConvCase& c : kCases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // No row expects -99, so this result can only come from the fallback.
    EXPECT_EQ(StrToIntDef(c.text, -99), c.expected.value_or(-99));
  }
}

}  // namespace
