// The hexadecimal reader of describe --hex: {input, bytes or where it went wrong} rows.

#include "tools/tarvexctl/UHexInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One row for Check. A row that leaves out the last two fields expects a successful reading,
// because their defaults mean no bad character and an even count of digits.
struct TRow {
  const char* Name;
  // A std::string, so that a NUL can sit inside the text. The literal then needs the s suffix,
  // since a plain one ends at its first NUL.
  std::string Input;
  // Rows that expect a failure have "" here and Check compares it too, so pairs read before the
  // problem must not come back: "3038-" yields no bytes.
  std::string Bytes;
  // Counted from 1, so that 0 can mean there is none. In "30 3g" the g is character 5, the blank
  // included.
  size_t BadCharacter = 0;
  bool OddDigits = false;
};

void Check(const std::vector<TRow>& Rows) {
  for (const TRow& row : Rows) {
    SCOPED_TRACE(row.Name);
    const THexInput read = ReadHexInput(row.Input);
    EXPECT_EQ(read.Bytes, row.Bytes);
    EXPECT_EQ(read.BadCharacter, row.BadCharacter);
    EXPECT_EQ(read.OddDigits, row.OddDigits);
    // Ok() must agree with the two fields: true just when neither reports a problem.
    EXPECT_EQ(read.Ok(), row.BadCharacter == 0 && !row.OddDigits);
  }
}

// Whitespace is skipped even between the two digits of a pair: "3\n0 3\t8" reads as 30 38, the
// text "08".
TEST(HexInput, PairsToBytes) {
  Check({
      {"empty", "", ""},
      {"whitespace only", " \t\r\n\v\f", ""},
      {"one pair", "41", "A"},
      {"upper and lower case", "aBcD", "\xAB\xCD"s},
      {"every digit", "0123456789abcdef", "\x01\x23\x45\x67\x89\xAB\xCD\xEF"s},
      {"zero and high bytes", "00FF7f80", "\x00\xFF\x7F\x80"s},
      {"blanks between pairs", "30 38 30 30", "0800"},
      {"whitespace inside a pair", "3\n0 3\t8", "08"},
      {"every kind of whitespace", "3 0\t3\r\n1\v3\f2", "012"},
      {"leading and trailing whitespace", "\n 41 \n", "A"},
  });
}

// With braces, only what they enclose is read: the names in a declaration hold a, c and e, and the
// length line holds 13. In an xxd line the offset and the text column drop out: "00000000: 2031
// 1" gives the bytes 20 31, and the 1 after the wider gap is text.
TEST(HexInput, WhatPeoplePaste) {
  Check({
      {"colons", "30:38:30:30", "0800"},
      {"commas", "30,38, 30 ,30", "0800"},
      {"braces", "{30 38}", "08"},
      {"0x before every pair", "0x30 0x38", "08"},
      {"0X and commas", "0X30,0X38,", "08"},
      {"0x before a long group", "0x30383030", "0800"},
      {"0x after a colon", "0x30:0x38", "08"},
      {"an xxd -i dump with its declaration",
       "unsigned char message_hex[] = {\n"
       "  0x30, 0x38, 0x30, 0x30, 0x38, 0x32, 0x32, 0x30, 0x30, 0x30, 0x30, 0x30,\n"
       "  0x31\n"
       "};\n"
       "unsigned int message_hex_len = 13;\n",
       "0800822000001"},
      {"an xxd -i dump of standard input",
       "  0x30, 0x38, 0x30, 0x30, 0x38, 0x32, 0x32, 0x30, 0x30, 0x30, 0x30, 0x30,\n"
       "  0x31\n",
       "0800822000001"},
      {"a C array in one line", "static const char m[] = {0x41,0x42};", "AB"},
      // The text column holds digits and letters that must not be read.
      {"an xxd dump",
       "00000000: 3038 3030 3832 3230 3030 3030 3030 3030  0800822000000000\n"
       "00000010: 3030 3030 3034 3030 3030 3030 3030 3030  0000040000000000\n"
       "00000020: 3030 3030 3132 3134 3039 3330 3030 3030  0000121409300000\n"
       "00000030: 3031 3233 3330 31                        0123301\n",
       "0800822000000000000004000000000000001214093000000123301"},
      {"an xxd dump with CR LF and upper case",
       "00000000: 4142 4344 0A1B  ABCD..\r\n"
       "00000006: FF                ab\r\n",
       "ABCD\n\x1B\xFF"s},
      {"an xxd dump of single bytes",
       "00000000: 30 38 30 30 38 32 32 30  08008220\n"
       "00000008: 61 62                    ab\n",
       "08008220ab"},
      {"an xxd dump pasted with an indent", "    00000000: 6566  ef\n", "ef"},
      {"an xxd line without its text column", "00000000: 4142", "AB"},
      {"an xxd line whose text column starts with digits", "00000000: 2031   1\n", " 1"},
      // A plain line whose first group is shorter than an offset is not an xxd line.
      {"digits, colon and blank but not an offset", "3038: 3030  3030", "080000"},
  });
}

// A bad character takes precedence over an odd count: "3g3" expects position 2 with OddDigits
// false. The position refers to the whole input, so skipped parts such as an xxd offset count as
// well: in "00000000: 30zz" the first z is character 13.
TEST(HexInput, WhereItGoesWrong) {
  Check({
      {"odd number of digits", "303", "", 0, true},
      {"a single digit", "3", "", 0, true},
      {"odd after whitespace", "30 3 ", "", 0, true},
      {"odd across 0x groups", "0x30, 0x3", "", 0, true},
      {"not a digit", "30 3g", "", 5},
      {"the first of two bad characters", "30 zy 3g", "", 4},
      {"a bad character makes an odd count beside the point", "3g3", "", 2},
      {"x inside a digit group", "300x31", "", 4},
      {"a lone x", "30 x31", "", 4},
      {"NUL byte",
       "30\0"s
       "38",
       "", 3},
      {"high byte", "30\xA0", "", 3},
      {"a bad character after a complete text", "3038-", "", 5},
      {"counted from the start of the text, not of the braces", "junk = {30, zz};", "", 13},
      {"on a later line", "30\n38\n3z", "", 8},
      {"in the digits of an xxd line", "00000000: 30zz  0z\n", "", 13},
      {"a tab in the digits of an xxd line", "00000000: 3030\t3030  0000\n", "", 15},
  });
}

}  // namespace
