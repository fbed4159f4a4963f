/*
 * Checks small text helpers against tables of input and expected output. Each test loops over its
 * rows and compares whole strings, so a NUL inside a text counts like any other byte. The tables
 * share one row type, except that of PadRight, which needs a width as well.
 */
#include "util/UAUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(UAUtils, TrimRemovesControlBytesAndBlanksAtBothEnds) {
  const TextCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"\t\r\nabc\r\n", "abc"},
      {"\0\x1F x \0"s, "x"},
      {"\x7F"
       "a\x80",
       "\x7F"
       "a\x80"},  // only codes up to 32 count as blank
      {"a\0b"s, "a\0b"s},
  };
  for (const TextCase& c : cases) EXPECT_EQ(std::string(Trim(c.input)), c.expected);
}

// Every size the short copy takes, into a buffer with room to spare: exactly the bytes asked
// for arrive, and nothing past them is touched.
TEST(UAUtils, CopyShortMovesExactlySizeBytes) {
  // Each row copies from here; its input serves only for its length, the size to copy.
  const char source[] = "0123456789ABCDEF";
  const TextCase cases[] = {
      {"", "####################"},
      {"0", "0###################"},
      {"01", "01##################"},
      {"012", "012#################"},
      {"0123", "0123################"},
      {"01234", "01234###############"},
      {"0123456", "0123456#############"},
      {"01234567", "01234567############"},
      {"012345678", "012345678###########"},
      {"0123456789ABCDE", "0123456789ABCDE#####"},
      {"0123456789ABCDEF", "0123456789ABCDEF####"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    // The # marks reveal a write past the end: a copy of 9 bytes must leave the other 11 as they
    // were.
    std::string buffer(20, '#');
    CopyShort(buffer.data(), source, c.input.size());
    EXPECT_EQ(buffer, c.expected);
  }
}

// The percent sign is escaped too, so that an escaped CR, %0D, differs from those three characters
// in the text, which become %250D.
TEST(UAUtils, PercentEscapeHidesControlBytesAndThePercentSign) {
  const TextCase cases[] = {
      {"", ""},
      {"A\r%", "A%0D%25"},
      {"\0"s, "%00"},
      {"\x1F \x7F\x80\xFF", "%1F \x7F\x80\xFF"},
      {"100%%", "100%25%25"},
      {"plain text", "plain text"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(PercentEscape(c.input), c.expected);
}

// The width counts bytes, NUL included: "a\0" at width 4 gets two blanks. A width of 0 or less
// gives an empty string.
TEST(UAUtils, PadRightCutsOrFillsToTheWidth) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {"ISO", 12, "ISO         "},
      {"ISO012345678", 12, "ISO012345678"},
      {"ISO0123456789", 12, "ISO012345678"},
      {"", 3, "   "},
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"a\0"s, 4, "a\0  "s},
  };
  for (const Case& c : cases) EXPECT_EQ(PadRight(c.text, c.width), c.expected);
}

TEST(UAUtils, HexDumpSeparatesUpperCasePairsWithSingleBlanks) {
  const TextCase cases[] = {
      {"", ""},
      {"A", "41"},
      {"A\r%", "41 0D 25"},
      {"\0\xFF\x7F"s, "00 FF 7F"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(HexDump(c.input), c.expected);
}

}  // namespace
