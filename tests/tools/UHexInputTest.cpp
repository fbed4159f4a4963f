// The hexadecimal reader of describe --hex: {input, bytes or nothing} rows.

#include "tools/tarvexctl/UHexInput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct TRow {
  const char* Name;
  std::string Input;
  std::optional<std::string> Bytes;  // nothing: the input is rejected
};

TEST(HexInput, PairsToBytes) {
  const std::vector<TRow> rows = {
      // Accepted.
      {"empty", "", ""s},
      {"whitespace only", " \t\r\n\v\f", ""s},
      {"one pair", "41", "A"s},
      {"upper and lower case", "aBcD", "\xAB\xCD"s},
      {"every digit", "0123456789abcdef", "\x01\x23\x45\x67\x89\xAB\xCD\xEF"s},
      {"zero and high bytes", "00FF7f80", "\x00\xFF\x7F\x80"s},
      {"blanks between pairs", "30 38 30 30", "0800"s},
      {"whitespace inside a pair", "3\n0 3\t8", "08"s},
      {"every kind of whitespace", "3 0\t3\r\n1\v3\f2", "012"s},
      {"leading and trailing whitespace", "\n 41 \n", "A"s},

      // Rejected.
      {"odd number of digits", "303", std::nullopt},
      {"a single digit", "3", std::nullopt},
      {"odd after whitespace", "30 3 ", std::nullopt},
      {"not a digit", "30 3g", std::nullopt},
      {"0x prefix", "0x30", std::nullopt},
      {"colon separator", "30:38", std::nullopt},
      {"comma separator", "30,38", std::nullopt},
      {"NUL byte",
       "30\0"s
       "38",
       std::nullopt},
      {"high byte", "30\xA0", std::nullopt},
      {"a bad character after a complete text", "3038-", std::nullopt},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ReadHexInput(row.Input), row.Bytes);
  }
}

}  // namespace
